// The listeners, recorded: the chosen ports and the answers of the starts are set; what the
// engine hands over (DoH settings, the listener setup, the bind state) is kept. The live ports
// are the ones the setup asked for.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingListeners : public core::ListenerParts, Recorder {
public:
    using Recorder::Recorder;

    trackers::ChosenPorts ports{0, 0};  // 0: keep the asked port
    trackers::ListenStart dns_start{};
    trackers::ListenStart proxy_start{};
    Status block_page_started;  // start_block_page's answer
    Status bind_state_written;  // write_bind_state's answer

    trackers::DohSettings doh;
    core::ListenerSetup setup;
    core::LiveListen bind_state;

    trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) override {
        hit("choose_ports");
        return {ports.dns_port ? ports.dns_port : dns_port,
                ports.proxy_port ? ports.proxy_port : proxy_port};
    }
    void configure_doh(const trackers::DohSettings& settings) override {
        doh = settings;
        hit("configure_doh");
    }
    void make_proxy(asio::io_context&, const core::ListenerSetup& given) override {
        setup = given;
        hit("make_proxy");
    }
    std::function<void(const std::string&)> proxy_tunnels() override {
        hit("proxy_tunnels");
        return nullptr;
    }
    void make_dns(asio::io_context&, const core::ListenerSetup&) override { hit("make_dns"); }
    trackers::ListenStart start_dns() override {
        hit("start_dns");
        return dns_start;
    }
    trackers::ListenStart start_proxy() override {
        hit("start_proxy");
        return proxy_start;
    }
    Status start_block_page(int) override {
        hit("start_block_page");
        return block_page_started;
    }
    core::LiveListen live_listen() override {
        hit("live_listen");
        return {setup.dns_port, setup.proxy_port, {}, {}};
    }
    Status write_bind_state(const core::LiveListen& live) override {
        bind_state = live;
        hit("write_bind_state");
        return bind_state_written;
    }
    void stop_block_page() override { hit("stop_block_page"); }
    void close_doh() override { hit("close_doh"); }
    void stop_proxy() override { hit("stop_proxy"); }
    void stop_dns() override { hit("stop_dns"); }
};

}  // namespace kiv::test
