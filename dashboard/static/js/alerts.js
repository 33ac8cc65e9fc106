// The page's "For your eye" section: the alert inbox (a note from Kiv, what is held, what Kiv
// stopped, grouped per site) with its seen mark, and Ease: whether pages are let through for a
// while, with its three buttons.
(function () {
  "use strict";

  var byId = KivPage.byId;
  var api = KivPage.api;
  var refusalText = KivPage.refusalText;
  var say = KivPage.say;
  var clear = KivPage.clear;
  var element = KivPage.element;

  function inboxItem(item) {
    var row = element("li", item.unread ? "alert unread" : "alert");
    row.setAttribute("data-id", item.id || "");
    row.appendChild(element("span", "kicker small", item.kicker));
    row.appendChild(element("strong", "alert-title", item.title));
    if (item.line) row.appendChild(element("p", "alert-line muted", item.line));
    return row;
  }

  function showInbox(reply) {
    if (!reply.ok) return;
    byId("alerts-lead").textContent = reply.body.lead || "";
    var list = byId("alerts-list");
    clear(list);
    (Array.isArray(reply.body.items) ? reply.body.items : []).forEach(function (item) {
      list.appendChild(inboxItem(item));
    });
  }

  function showEase(status) {
    byId("ease-status").textContent = status.message || "";
    byId("ease-status").setAttribute("data-softened", status.softened ? "yes" : "no");
  }

  function loadEase() {
    return api("GET", "/api/comfort/status").then(function (reply) {
      if (reply.ok) showEase(reply.body);
    });
  }

  function easeButton(id, path, body) {
    byId(id).addEventListener("click", function () {
      api("POST", path, body).then(function (reply) {
        say("ease-message", reply.ok ? reply.body.line : refusalText(reply.body, "Kiv could not do that."), !reply.ok);
        if (reply.ok) showEase(reply.body);
      });
    });
  }

  byId("alerts-seen").addEventListener("click", function () {
    api("POST", "/api/alerts/seen").then(showInbox);
  });
  easeButton("ease-last", "/api/comfort/ease-last");
  easeButton("ease-stuck", "/api/comfort/something-wrong", {minutes: 15});
  easeButton("ease-restore", "/api/comfort/restore");

  api("GET", "/api/alerts").then(showInbox);
  loadEase();
})();
