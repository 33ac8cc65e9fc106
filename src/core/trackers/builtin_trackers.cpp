/*
 * Holds the compiled-in list of tracker, advertising and analytics host names as plain constant
 * data, with no code that runs; how a name is matched against it is up to the reader of the array.
 */
#include "core/trackers/builtin_trackers.h"

namespace kiv::trackers {

// The count is part of the array's type, so it has to change with the list: one entry too many
// does not compile, while one too few compiles and leaves an empty name at the end. Entries are
// bare lower-case host names without scheme, port, wildcard or trailing dot, and they are not
// sorted, so a binary search would miss names. Some hosts stand beside their parent, as
// cdn.segment.com does with segment.com; for others only the subdomain is listed, as with
// bat.bing.com, and adding the bare parent would widen the list to the whole site.
const std::array<std::string_view, 142> BUILTIN_TRACKER_HOSTS = {
    "doubleclick.net", "googlesyndication.com", "googleadservices.com", "google-analytics.com",
    "googletagmanager.com", "googletagservices.com", "adservice.google.com",
    "pagead2.googlesyndication.com", "analytics.google.com", "stats.g.doubleclick.net", "adnxs.com",
    "adsrvr.org", "rubiconproject.com", "pubmatic.com", "openx.net", "casalemedia.com",
    "criteo.com", "criteo.net", "taboola.com", "outbrain.com", "advertising.com", "adform.net",
    "smartadserver.com", "indexww.com", "33across.com", "sharethrough.com", "triplelift.com",
    "yieldmo.com", "media.net", "contextweb.com", "bidswitch.net", "spotxchange.com",
    "springserve.com", "teads.tv", "lijit.com", "sovrn.com", "gumgum.com", "adroll.com",
    "amazon-adsystem.com", "aax.amazon-adsystem.com", "moatads.com", "doubleverify.com",
    "adsafeprotected.com", "scorecardresearch.com", "quantserve.com", "quantcount.com",
    "bluekai.com", "krxd.net", "demdex.net", "omtrdc.net", "everesttech.net", "mathtag.com",
    "turn.com", "serving-sys.com", "flashtalking.com", "eyeota.net", "exelator.com", "tapad.com",
    "agkn.com", "rlcdn.com", "adsymptotic.com", "crwdcntrl.net", "zemanta.com", "revcontent.com",
    "mgid.com", "ads.yahoo.com", "analytics.yahoo.com", "ads.linkedin.com", "px.ads.linkedin.com",
    "analytics.tiktok.com", "ads-api.tiktok.com", "connect.facebook.net", "facebook.net",
    "pixel.facebook.com", "an.facebook.com", "ads.twitter.com", "analytics.twitter.com",
    "static.ads-twitter.com", "ads.pinterest.com", "ct.pinterest.com", "bat.bing.com",
    "ads.microsoft.com", "clarity.ms", "c.clarity.ms", "hotjar.com", "static.hotjar.com",
    "script.hotjar.com", "mouseflow.com", "fullstory.com", "luckyorange.com", "crazyegg.com",
    "inspectlet.com", "smartlook.com", "logrocket.com", "quantummetric.com", "contentsquare.net",
    "mixpanel.com", "segment.com", "segment.io", "cdn.segment.com", "amplitude.com", "heap.io",
    "heapanalytics.com", "kissmetrics.com", "chartbeat.com", "chartbeat.net", "parsely.com",
    "newrelic.com", "nr-data.net", "bugsnag.com", "optimizely.com", "branch.io",
    "app-measurement.com", "appsflyer.com", "adjust.com", "kochava.com", "onesignal.com",
    "braze.com", "iterable.com", "mktoresp.com", "marketo.net", "pardot.com", "fingerprintjs.com",
    "fpjs.io", "iovation.com", "threatmetrix.com", "online-metrix.net", "perimeterx.net",
    "px-cdn.net", "datadome.co", "kasada.io", "sift.com", "siftscience.com",
    "vortex.data.microsoft.com", "settings-win.data.microsoft.com",
    "watson.telemetry.microsoft.com", "telemetry.microsoft.com", "v10.events.data.microsoft.com",
    "oca.telemetry.microsoft.com", "watson.microsoft.com", "tiqcdn.com", "ensighten.com",
};

}  // namespace kiv::trackers
