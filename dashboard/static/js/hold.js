// The page's "Held for you" section: what Kiv holds now (Kiv Checks and heads-ups) from the hold
// feed, each with its two answers. A Check's "Go on" waits out its cool timer; the gate nonce
// that ties the answer to this PC's card comes from the pending list, which only this PC reads.
(function () {
  "use strict";

  var byId = KivPage.byId;
  var api = KivPage.api;
  var refusalText = KivPage.refusalText;
  var say = KivPage.say;
  var clear = KivPage.clear;
  var element = KivPage.element;

  var FEED_SECONDS = 5;
  var FEED_ROWS = 8;

  // The answers each kind of row offers: label, decision word, and whether it waits out the
  // cool timer.
  var ANSWERS = {
    money: [{label: "Keep me safe", word: "keep_secured"}, {label: "Go on", word: "accept", waits: true}],
    site: [{label: "Keep me safe", word: "stop"}, {label: "Go on", word: "continue"}]
  };

  var pauses = {};  // pending pause id -> {gate_nonce, cool_until}
  var timers = [];

  function stopCountdowns() {
    timers.forEach(clearInterval);
    timers = [];
  }

  // The timer ends at cool_until, or cool_seconds after the pause opened when no end is set.
  function secondsLeft(pause) {
    if (!pause) return 0;
    var end = typeof pause.cool_until === "number" ? pause.cool_until
      : (pause.created_at || 0) + (pause.cool_seconds || 0);
    return Math.max(0, Math.ceil(end - Date.now() / 1000));
  }

  // "Go on" stays shut while the cool timer runs, and says how long is left.
  function waitOutCoolTimer(button, label, pause) {
    function tick() {
      var left = secondsLeft(pause);
      button.disabled = left > 0;
      button.textContent = left > 0 ? label + " in " + left + " s" : label;
      return left;
    }
    if (tick() > 0) {
      var timer = setInterval(function () { if (tick() === 0) clearInterval(timer); }, 1000);
      timers.push(timer);
    }
  }

  function answer(row, choice, buttons) {
    buttons.forEach(function (button) { button.disabled = true; });
    var body = {hold_id: row.id, decision: choice.word, domain: row.domain || ""};
    var pause = pauses[row.id];
    if (pause && pause.gate_nonce) body.gate_nonce = pause.gate_nonce;
    api("POST", "/api/hold/decide", body).then(function (reply) {
      if (reply.ok) say("hold-message", reply.body.message || reply.body.line || "Done.");
      else say("hold-message", refusalText(reply.body, "Kiv could not take that answer."), true);
      loadHold();
    });
  }

  function rowItem(row) {
    var item = element("li", "held");
    item.setAttribute("data-id", row.id);
    item.appendChild(element("span", "held-title", row.headline || "Hang on"));
    if (row.plain) item.appendChild(element("span", "held-plain", row.plain));
    if (row.domain) item.appendChild(element("span", "site", row.domain));
    var choices = ANSWERS[row.hold_class] || [];
    var buttons = [];
    var actions = element("span", "held-actions");
    choices.forEach(function (choice) {
      var button = element("button", choice.waits ? "ghost" : "", choice.label);
      button.type = "button";
      button.setAttribute("data-decision", choice.word);
      button.addEventListener("click", function () { answer(row, choice, buttons); });
      if (choice.waits) waitOutCoolTimer(button, choice.label, pauses[row.id]);
      buttons.push(button);
      actions.appendChild(button);
    });
    item.appendChild(actions);
    return item;
  }

  function loadHold() {
    return Promise.all([api("GET", "/api/hold/feed?limit=" + FEED_ROWS),
                        api("GET", "/api/money-pause/pending")]).then(function (replies) {
      var feed = replies[0];
      // A refused read says nothing about what is held: the section stays as it was.
      if (!feed.ok) return;
      pauses = {};
      var pending = replies[1].ok && Array.isArray(replies[1].body.pending) ? replies[1].body.pending : [];
      pending.forEach(function (pause) { if (pause && pause.id) pauses[pause.id] = pause; });
      var pulse = feed.body.pulse || {};
      byId("hold-pulse").textContent = [pulse.title, feed.body.assurance].filter(Boolean).join(". ");
      stopCountdowns();
      var list = byId("hold-list");
      clear(list);
      var rows = Array.isArray(feed.body.items) ? feed.body.items : [];
      rows.filter(function (row) { return row.status === "pending"; }).forEach(function (row) {
        list.appendChild(rowItem(row));
      });
      byId("hold-empty").hidden = list.childNodes.length > 0;
    });
  }

  function follow() {
    setTimeout(function () {
      (document.hidden ? Promise.resolve() : loadHold()).then(follow);
    }, FEED_SECONDS * 1000);
  }

  loadHold().then(follow);
})();
