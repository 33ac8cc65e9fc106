// Kiv's dashboard page: health, today's counts, activity, rules, allowed sites and lists. Every
// call and every line goes through page-kit.js.
(function () {
  "use strict";

  var POLL_SECONDS = 30;
  var POLL_HIDDEN_SECONDS = 90;
  // While the page is in view, the activity list and today's counts follow within seconds.
  var ACTIVITY_SECONDS = 2;
  var SEARCH_PAUSE_MS = 250;
  var EVENTS_SHOWN = 50;

  var byId = KivPage.byId;
  var api = KivPage.api;
  var refusalText = KivPage.refusalText;
  var say = KivPage.say;
  var clear = KivPage.clear;
  var element = KivPage.element;

  function count(value) {
    return typeof value === "number" ? value.toLocaleString() : "0";
  }

  function setTile(id, state, label, note) {
    var tile = byId(id);
    tile.setAttribute("data-state", state);
    tile.querySelector(".tile-state").textContent = label;
    tile.querySelector(".tile-note").textContent = note || "";
  }

  // ---- Right now and today ----

  function loadStats() {
    return api("GET", "/api/stats").then(function (reply) {
      if (!reply.ok) {
        setTile("health-dns", "bad", "Unknown", refusalText(reply.body, "Kiv did not give its figures."));
        return;
      }
      var stats = reply.body;
      byId("count-quiet").textContent = count(stats.quiet_clears);
      byId("count-malware").textContent = count(stats.malware_quiet);
      byId("count-custom").textContent = count(stats.custom_blocked);
      byId("count-anomalies").textContent = count(stats.anomalies_flagged);
      var total = stats.dns_queries_total || 0;
      if (total > 0) {
        var latency = typeof stats.avg_dns_latency === "number" ? stats.avg_dns_latency.toFixed(1) : "0";
        setTile("health-dns", "good", "Answering",
                count(total) + " answered, " + count(stats.dns_queries_blocked) + " kept away, " + latency + " ms on average");
      } else {
        setTile("health-dns", "warn", "Quiet", "No look-ups have reached Kiv yet.");
      }
    });
  }

  // The PAC file says where browsers send their requests: through Kiv's proxy or straight out.
  function loadProxyRoute() {
    return fetch("/proxy.pac", {credentials: "same-origin"}).then(function (response) {
      return response.ok ? response.text() : "";
    }).catch(function () { return ""; }).then(function (script) {
      var proxied = /PROXY\s+[^;"]+/.exec(script);
      if (proxied) setTile("health-proxy", "good", "Through Kiv", "Browsers that use Kiv's setup go through " + proxied[0].replace(/^PROXY\s+/, "") + ".");
      else if (script) setTile("health-proxy", "warn", "Direct", "Browsers go straight out; Kiv still answers name look-ups.");
      else setTile("health-proxy", "bad", "Unknown", "Kiv did not give its browser setup.");
    });
  }

  // ---- Recent activity ----

  function timeText(seconds) {
    if (typeof seconds !== "number") return "";
    var when = new Date(seconds * 1000);
    var today = new Date();
    if (when.toDateString() === today.toDateString())
      return when.toLocaleTimeString([], {hour: "2-digit", minute: "2-digit"});
    return when.toLocaleDateString([], {month: "short", day: "numeric"}) + " " +
           when.toLocaleTimeString([], {hour: "2-digit", minute: "2-digit"});
  }

  var eventsAsked = 0;

  function loadEvents() {
    var needle = byId("events-search").value.trim();
    var path = "/api/events?limit=" + EVENTS_SHOWN;
    if (needle) path += "&q=" + encodeURIComponent(needle);
    var asked = ++eventsAsked;
    return api("GET", path).then(function (reply) {
      // A slower answer to an older search must not replace a newer one.
      if (asked !== eventsAsked || !reply.ok) return;
      var list = byId("events-list");
      clear(list);
      var rows = Array.isArray(reply.body.events) ? reply.body.events : [];
      rows.forEach(function (row) {
        var item = element("li");
        item.appendChild(element("span", "when", timeText(row.timestamp)));
        item.appendChild(element("span", "line", row.description || row.type));
        if (row.domain) item.appendChild(element("span", "site", row.domain));
        if (row.tip && row.tip.what && row.tip.what !== row.description)
          item.appendChild(element("span", "tip", row.tip.what));
        list.appendChild(item);
      });
      var empty = byId("events-empty");
      empty.textContent = needle ? "Nothing matches that search." : "Nothing here yet.";
      empty.hidden = rows.length > 0;
      var seal = reply.ok ? reply.body.seal : null;
      byId("seal").textContent = seal && typeof seal === "object" && typeof seal.line === "string" ? seal.line : "";
    });
  }

  var searchTimer = null;

  function searchSoon() {
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = setTimeout(function () {
      searchTimer = null;
      loadEvents();
    }, SEARCH_PAUSE_MS);
  }

  // ---- Rules and allowed sites ----

  // Fills a list of site names, each with its own remove button; `notes` (optional) gives a
  // short note shown after each name, `verb` the button's word.
  function fillNames(listId, emptyId, names, onRemove, notes, verb) {
    var list = byId(listId);
    clear(list);
    verb = verb || "Remove";
    names.forEach(function (name, index) {
      var item = element("li");
      item.appendChild(element("span", "name", name));
      if (notes) item.appendChild(element("span", "note muted small", notes[index]));
      var remove = element("button", "ghost small", verb);
      remove.type = "button";
      remove.setAttribute("aria-label", verb + " " + name);
      remove.addEventListener("click", function () {
        remove.disabled = true;
        onRemove(name).then(function () { remove.disabled = false; });
      });
      item.appendChild(remove);
      list.appendChild(item);
    });
    byId(emptyId).hidden = names.length > 0;
  }

  function loadRules() {
    return api("GET", "/api/rules").then(function (reply) {
      // A refused read says nothing about the rules: the list stays as it was.
      if (!reply.ok) return;
      var names = Array.isArray(reply.body.rules) ? reply.body.rules : [];
      fillNames("rules-list", "rules-empty", names, removeRule);
    });
  }

  function addRule(event) {
    event.preventDefault();
    var input = byId("rule-input");
    var domain = input.value.trim();
    if (!domain) {
      say("rule-message", "Type a site first, like example.com.", true);
      return;
    }
    var button = byId("rule-add");
    button.disabled = true;
    say("rule-message", "Adding\u2026");
    api("POST", "/api/rules", {domain: domain}).then(function (reply) {
      button.disabled = false;
      if (!reply.ok) {
        say("rule-message", refusalText(reply.body, "Could not add that rule."), true);
        return;
      }
      input.value = "";
      say("rule-message", reply.body.message || "Blocked.");
      loadRules();
      loadApproved();
      loadEvents();
      loadHealth();
    });
  }

  function removeRule(name) {
    return api("DELETE", "/api/rules", {domain: name}).then(function (reply) {
      say("rule-message", reply.ok ? "Removed " + name + "." : refusalText(reply.body, "Could not remove that rule."), !reply.ok);
      loadEvents();
      return loadRules();
    });
  }

  function loadApproved() {
    return api("GET", "/api/approved").then(function (reply) {
      if (!reply.ok) return;
      var names = Array.isArray(reply.body.approved) ? reply.body.approved : [];
      fillNames("approved-list", "approved-empty", names, removeApproved);
    });
  }

  function addApproved(event) {
    event.preventDefault();
    var input = byId("approved-input");
    var domain = input.value.trim();
    if (!domain) {
      say("approved-message", "Type a site first, like example.com.", true);
      return;
    }
    var button = byId("approved-add");
    button.disabled = true;
    say("approved-message", "Allowing\u2026");
    api("POST", "/api/approved", {domain: domain}).then(function (reply) {
      button.disabled = false;
      if (!reply.ok) {
        say("approved-message", refusalText(reply.body, "Could not allow that site."), true);
        return;
      }
      input.value = "";
      say("approved-message", reply.body.message || "Allowed.");
      loadApproved();
      loadEvents();
    });
  }

  function removeApproved(name) {
    return api("DELETE", "/api/approved", {domain: name}).then(function (reply) {
      say("approved-message", reply.ok ? (reply.body.message || "Removed.") : refusalText(reply.body, "Could not remove that site."), !reply.ok);
      loadEvents();
      loadAllowances();
      return loadApproved();
    });
  }

  // ---- Allowed for a while ----

  function timeLeftText(seconds) {
    var minutes = Math.ceil(seconds / 60);
    if (minutes < 60) return minutes + (minutes === 1 ? " minute left" : " minutes left");
    var hours = Math.floor(minutes / 60);
    var rest = minutes % 60;
    return hours + " h " + (rest > 0 ? rest + " min " : "") + "left";
  }

  function loadAllowances() {
    return api("GET", "/api/allowances").then(function (reply) {
      if (!reply.ok) return;
      var rows = Array.isArray(reply.body.allowances) ? reply.body.allowances : [];
      var names = rows.map(function (row) { return row.domain; });
      var notes = rows.map(function (row) {
        var how = row.kind === "go_on" ? "Go on" : "Continue";
        return how + ", " + timeLeftText(typeof row.seconds_left === "number" ? row.seconds_left : 0);
      });
      fillNames("allowances-list", "allowances-empty", names, endAllowance, notes, "End");
    });
  }

  function endAllowance(name) {
    return api("DELETE", "/api/allowances", {domain: name}).then(function (reply) {
      say("allowances-message", reply.ok ? (reply.body.message || "Ended.") : refusalText(reply.body, "Could not end that allowance."), !reply.ok);
      loadEvents();
      return loadAllowances();
    });
  }

  // ---- Block lists ----

  // The feed table names some kinds in the plural; the page shows the singular words of the
  // block verdicts, whatever the row says.
  var KIND_WORDS = {trackers: "tracker", ads: "ad"};
  // The shipped backup lists, by the id they are registered under.
  var BACKUP_NAMES = {
    "peter-lowe-adservers": "Peter Lowe's ad servers",
    "someonewhocares-hosts": "Dan Pollock's hosts",
    "oisd-small": "OISD small",
    "malware-filter-urlhaus": "URLhaus malware filter",
    "malware-filter-phishing": "Phishing filter"
  };

  function kindWord(tier) {
    return Object.prototype.hasOwnProperty.call(KIND_WORDS, tier) ? KIND_WORDS[tier] : tier;
  }

  // A backup list is shown by its name and marked as a backup; any other row by its own name.
  function listName(name, sources) {
    var row = sources && Object.prototype.hasOwnProperty.call(sources, name) ? sources[name] : null;
    if (!row || row.role !== "backup") return name;
    var shown = Object.prototype.hasOwnProperty.call(BACKUP_NAMES, name) ? BACKUP_NAMES[name] : name;
    return shown + " (backup)";
  }

  function loadLists() {
    return api("GET", "/api/blocklists/status").then(function (reply) {
      if (!reply.ok) {
        setTile("health-lists", "bad", "Unknown", refusalText(reply.body, "Kiv did not give the state of its lists."));
        byId("lists-summary").textContent = "";
        return;
      }
      var stats = reply.body.stats || {};
      var healthy = reply.body.lists_healthy === true;
      var total = count(stats.total_domains);
      if (stats.refreshing) setTile("health-lists", "warn", "Refreshing", total + " sites listed while the lists reload.");
      else if (reply.body.offline === true) setTile("health-lists", "bad", "No internet", "Kiv could not download its lists. It keeps blocking with the " + total + " sites it has and tries again soon.");
      else if (healthy) setTile("health-lists", "good", "Healthy", total + " sites listed.");
      else setTile("health-lists", "bad", "Needs a look", "Some lists did not load. Kiv keeps using what it has.");
      var refreshed = typeof stats.last_blocklist_refresh === "number" && stats.last_blocklist_refresh > 0
        ? "Last refreshed " + timeText(stats.last_blocklist_refresh) + "."
        : "Not refreshed from the internet yet.";
      byId("lists-summary").textContent = total + " sites listed. " + refreshed;
      var body = byId("lists-table").tBodies[0];
      clear(body);
      (Array.isArray(reply.body.sources) ? reply.body.sources : []).forEach(function (source) {
        var row = element("tr");
        row.appendChild(element("td", "", listName(source.name, stats.sources)));
        row.appendChild(element("td", "", kindWord(source.tier)));
        var state = element("td", "", source.status);
        if (typeof source.status === "string") state.setAttribute("data-state", source.status);
        row.appendChild(state);
        body.appendChild(row);
      });
    });
  }

  function refreshLists() {
    var button = byId("lists-refresh");
    button.disabled = true;
    say("lists-message", "Refreshing the lists. This can take a minute\u2026");
    // The API holds the request open until the refresh ends.
    api("POST", "/api/blocklists/refresh").then(function (reply) {
      button.disabled = false;
      // The answer says how many lists came and why the others did not.
      var body = reply.body || {};
      var failed = typeof body.failed === "number" && body.failed > 0;
      var told = typeof body.line === "string" && body.line ? body.line : "Lists refreshed.";
      say("lists-message", reply.ok ? told : refusalText(body, "Could not refresh the lists."), !reply.ok || failed);
      loadLists();
    });
  }

  // ---- The whole page ----

  function loadHealth() {
    return Promise.all([loadStats(), loadProxyRoute(), loadLists()]).then(function () {
      var states = ["health-dns", "health-proxy", "health-lists"].map(function (id) {
        return byId(id).getAttribute("data-state");
      });
      var headline = byId("headline");
      if (states.indexOf("bad") >= 0) headline.textContent = "Kiv is on. Something needs a look below.";
      else headline.textContent = "Kiv is on and watching quietly.";
    });
  }

  var pollTimer = null;

  function pollLater() {
    if (pollTimer !== null) clearTimeout(pollTimer);
    pollTimer = setTimeout(function () {
      pollTimer = null;
      Promise.all([loadHealth(), loadEvents(), loadAllowances()]).then(pollLater);
    }, (document.hidden ? POLL_HIDDEN_SECONDS : POLL_SECONDS) * 1000);
  }

  // The API writes what waits in the event queue before it answers, so a block shows on the
  // next of these reads. A hidden page leaves them to the slower poll.
  var activityTimer = null;

  function followActivity() {
    if (activityTimer !== null) clearTimeout(activityTimer);
    activityTimer = setTimeout(function () {
      activityTimer = null;
      if (document.hidden) return;
      Promise.all([loadStats(), loadEvents()]).then(followActivity);
    }, ACTIVITY_SECONDS * 1000);
  }

  function loadPollSettings() {
    return api("GET", "/api/performance").then(function (reply) {
      if (!reply.ok) return;
      if (reply.body.ui_poll_seconds > 0) POLL_SECONDS = reply.body.ui_poll_seconds;
      if (reply.body.ui_poll_hidden_seconds > 0) POLL_HIDDEN_SECONDS = reply.body.ui_poll_hidden_seconds;
    });
  }

  function start() {
    api("POST", "/api/ui/session");
    // keepalive lets the close go out while the page is going away.
    window.addEventListener("pagehide", function () {
      fetch("/api/ui/session/close", {
        method: "POST",
        credentials: "same-origin",
        referrerPolicy: "same-origin",
        keepalive: true
      }).catch(function () {});
    });
    byId("rule-form").addEventListener("submit", addRule);
    byId("approved-form").addEventListener("submit", addApproved);
    byId("events-form").addEventListener("submit", function (event) {
      event.preventDefault();
      loadEvents();
    });
    byId("events-search").addEventListener("input", searchSoon);
    byId("lists-refresh").addEventListener("click", refreshLists);
    document.addEventListener("visibilitychange", function () {
      pollLater();
      followActivity();
    });
    Promise.all([loadPollSettings(), loadHealth(), loadRules(), loadApproved(), loadAllowances(), loadEvents()])
      .then(function () {
        document.body.setAttribute("data-loaded", "true");
        pollLater();
        followActivity();
      });
  }

  start();
})();
