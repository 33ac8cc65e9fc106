// The page's "Notes for your bank" section: each finished Kiv Check of the feed history, with a
// "bank note" link that composes its signed note and shows it as text with a copy button.
(function () {
  "use strict";

  var byId = KivPage.byId;
  var api = KivPage.api;
  var refusalText = KivPage.refusalText;
  var say = KivPage.say;
  var clear = KivPage.clear;
  var element = KivPage.element;

  var FEED_SECONDS = 15;

  function showNote(note) {
    byId("note-text").textContent = note.copy_text || "";
    byId("note-view").hidden = false;
    say("note-message", note.signed ? "Signed on this PC. Copy it and give it to " +
        ((note.handoffs && note.handoffs.bank && note.handoffs.bank.label) || "your bank") + "." :
        "Kiv could not sign this note on this PC.", !note.signed);
  }

  function compose(id, link) {
    link.setAttribute("aria-busy", "true");
    say("note-message", "Writing the note\u2026");
    api("POST", "/api/hold/bank-note", {id: id}).then(function (reply) {
      link.removeAttribute("aria-busy");
      if (reply.ok) showNote(reply.body);
      else say("note-message", refusalText(reply.body, "Kiv could not write that note."), true);
    });
  }

  function noteItem(row) {
    var item = element("li", "held");
    item.setAttribute("data-id", row.id);
    item.appendChild(element("span", "held-title", row.line || "Kiv Check"));
    if (row.domain) item.appendChild(element("span", "site", row.domain));
    if (row.outcome) item.appendChild(element("span", "held-plain", row.outcome));
    var link = element("a", "bank-note-link", "bank note");
    link.href = "#bank-notes";
    link.addEventListener("click", function (event) {
      event.preventDefault();
      compose(row.id, link);
    });
    item.appendChild(link);
    return item;
  }

  function loadNotes() {
    return api("GET", "/api/hold/feed?limit=1").then(function (reply) {
      if (!reply.ok) return;
      var rows = Array.isArray(reply.body.highlights) ? reply.body.highlights : [];
      var list = byId("notes-list");
      clear(list);
      // Only finished Kiv Checks carry an id; practice stays on this PC.
      rows.filter(function (row) {
        return row && typeof row.id === "string" && row.id && row.kind === "kiv_check";
      }).forEach(function (row) { list.appendChild(noteItem(row)); });
      byId("notes-empty").hidden = list.childNodes.length > 0;
    });
  }

  byId("note-copy").addEventListener("click", function () {
    var text = byId("note-text").textContent;
    var done = function () { say("note-message", "Copied."); };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(done, function () {
        say("note-message", "Select the note and copy it by hand.", true);
      });
    } else {
      say("note-message", "Select the note and copy it by hand.", true);
    }
  });

  function follow() {
    setTimeout(function () {
      (document.hidden ? Promise.resolve() : loadNotes()).then(follow);
    }, FEED_SECONDS * 1000);
  }

  loadNotes().then(follow);
})();
