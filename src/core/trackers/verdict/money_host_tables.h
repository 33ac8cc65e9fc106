// The fixed money host lists of the money pause: hosts trusted unless a rush is stacked, habit
// tails whose signs the Moment Score dampens, and the sketchy money hosts, fragments and buy
// hosts that name a money reason. Lower-case host names and fragments, built into the program
// and never changed at run time. The three sketchy lists are ordered: the first match names the
// reason.
#pragma once

#include <array>
#include <string_view>

namespace kiv::trackers {

using namespace std::string_view_literals;

// Exact names (the host or its www twin). Chosen as the sign-in and pay hosts people use most
// in Britain and America: twelve large banks, the card networks, two pay apps, four processor
// names, six big shops, the account hosts of two software platforms, one search company's pay
// and app-store hosts, and popular sports, streaming and community sites. Only registrable
// names that are no sub-domain carry their "www." form.
inline constexpr std::array SKIP_CHECK_EXACT = {
    // Banks: eight British, four American.
    "barclays.co.uk"sv, "www.barclays.co.uk"sv, "hsbc.co.uk"sv, "www.hsbc.co.uk"sv,
    "lloydsbank.com"sv, "www.lloydsbank.com"sv, "natwest.com"sv, "www.natwest.com"sv,
    "santander.co.uk"sv, "www.santander.co.uk"sv, "nationwide.co.uk"sv, "www.nationwide.co.uk"sv,
    "halifax.co.uk"sv, "www.halifax.co.uk"sv, "tsb.co.uk"sv, "www.tsb.co.uk"sv, "chase.com"sv,
    "www.chase.com"sv, "bankofamerica.com"sv, "www.bankofamerica.com"sv, "wellsfargo.com"sv,
    "www.wellsfargo.com"sv, "citi.com"sv, "www.citi.com"sv,
    // Card networks and pay apps.
    "visa.com"sv, "www.visa.com"sv, "mastercard.com"sv, "www.mastercard.com"sv,
    "americanexpress.com"sv, "www.americanexpress.com"sv, "paypal.com"sv, "www.paypal.com"sv,
    "venmo.com"sv, "www.venmo.com"sv,
    // Payment processors: a checkout host and one processor's second name have no www form.
    "stripe.com"sv, "www.stripe.com"sv, "checkout.stripe.com"sv, "squareup.com"sv,
    "www.squareup.com"sv, "square.link"sv,
    // Shops and marketplaces, two also under their British name.
    "amazon.com"sv, "www.amazon.com"sv, "amazon.co.uk"sv, "www.amazon.co.uk"sv, "ebay.com"sv,
    "www.ebay.com"sv, "ebay.co.uk"sv, "www.ebay.co.uk"sv, "walmart.com"sv, "www.walmart.com"sv,
    "etsy.com"sv, "www.etsy.com"sv, "target.com"sv, "www.target.com"sv, "costco.com"sv,
    "www.costco.com"sv,
    // Account and sign-in hosts of two software platforms.
    "accounts.google.com"sv, "login.microsoftonline.com"sv, "live.com"sv, "www.live.com"sv,
    "outlook.com"sv, "www.outlook.com"sv, "office.com"sv, "www.office.com"sv,
    // A search company's pay and app-store hosts.
    "pay.google.com"sv, "play.google.com"sv,
    // Sports, streaming and community sites.
    "espn.com"sv, "www.espn.com"sv, "skysports.com"sv, "www.skysports.com"sv, "netflix.com"sv,
    "www.netflix.com"sv, "spotify.com"sv, "www.spotify.com"sv, "twitch.tv"sv, "www.twitch.tv"sv,
    "reddit.com"sv, "www.reddit.com"sv, "discord.com"sv, "www.discord.com"sv};

// Suffixes (the host or any name under it). Chosen as the places people return to every day:
// the banks and shops of the skip list, one card network, one pay app, one processor and three
// platform-account names of it, and the bare domains of the search and software platforms.
inline constexpr std::array HABIT_DAMPEN_TAILS = {
    "barclays.co.uk"sv,     "hsbc.co.uk"sv,        "lloydsbank.com"sv, "natwest.com"sv,
    "santander.co.uk"sv,    "nationwide.co.uk"sv,  "halifax.co.uk"sv,  "tsb.co.uk"sv,
    "chase.com"sv,          "bankofamerica.com"sv, "wellsfargo.com"sv, "citi.com"sv,
    "amazon.com"sv,         "amazon.co.uk"sv,      "ebay.com"sv,       "ebay.co.uk"sv,
    "walmart.com"sv,        "etsy.com"sv,          "target.com"sv,     "costco.com"sv,
    "visa.com"sv,           "paypal.com"sv,        "stripe.com"sv,     "live.com"sv,
    "outlook.com"sv,        "office.com"sv,        "google.com"sv,     "microsoft.com"sv,
    "microsoftonline.com"sv};

// Suffixes. Chosen from where scammers send people to turn money into something untraceable:
// gift-card resale and balance sites, peer-to-peer crypto markets, a crypto-ATM finder and a
// game credit's prepaid-card site.
inline constexpr std::array SKETCHY_MONEY_HOSTS = {
    "cardcash.com"sv,     "raise.com"sv,          "giftcardgranny.com"sv, "cardpool.com"sv,
    "giftcardmall.com"sv, "mygiftcardsite.com"sv, "hodlhodl.com"sv,       "localcoinswap.com"sv,
    "coinatmradar.com"sv, "gold.razer.com"sv};

// Whole words of a host (runs between dots and dashes; a fragment may span several). Chosen as
// the gift-card words, money-transfer brands, peer-to-peer crypto markets and the game store
// names that scam hosts borrow.
inline constexpr std::array SKETCHY_HOST_FRAGMENTS = {
    "giftcard"sv,  "gift-card"sv, "giftcards"sv,     "prepaidgift"sv,    "westernunion"sv,
    "moneygram"sv, "paxful"sv,    "localbitcoins"sv, "steamcommunity"sv, "steamwallet"sv};

// Suffixes. Chosen as the crypto exchanges and pay apps a scammer has people buy or send from
// in a hurry; Cash App has two hosts.
inline constexpr std::array SKETCHY_BUY_HOSTS = {
    "coinbase.com"sv, "binance.com"sv, "kraken.com"sv, "cash.app"sv, "cash.me"sv, "zellepay.com"sv};

}  // namespace kiv::trackers
