// The page's "Kiv Check" section: a site typed in is checked by Kiv from this PC and its card
// shown (the verdict line, label, story, facts, the brief's story line and what to do next);
// "Try a fake site" opens a practice link and checks its made-up host. Every word of the card
// goes on the page as text.
(function () {
  "use strict";

  var byId = KivPage.byId;
  var api = KivPage.api;
  var refusalText = KivPage.refusalText;
  var say = KivPage.say;
  var clear = KivPage.clear;
  var element = KivPage.element;

  function text(value) {
    return typeof value === "string" ? value : "";
  }

  // A brief's fact row, or a plain line of a card Kiv could not see through.
  function factItem(fact) {
    if (typeof fact === "string") return element("li", "fact", fact);
    var item = element("li", "fact");
    item.setAttribute("data-status", text(fact && fact.status));
    item.appendChild(element("span", "fact-label", text(fact && fact.label)));
    item.appendChild(element("span", "fact-detail", text(fact && fact.detail)));
    return item;
  }

  function show(card) {
    byId("check-card").setAttribute("data-verdict", text(card.verdict));
    byId("check-kicker").textContent = text(card.kicker);
    byId("check-verdict").textContent = text(card.soft_line);
    byId("check-label").textContent = text(card.label);
    byId("check-plain").textContent = text(card.plain);
    var facts = byId("check-facts");
    clear(facts);
    (Array.isArray(card.card_facts) ? card.card_facts : []).forEach(function (fact) {
      facts.appendChild(factItem(fact));
    });
    byId("check-brief").textContent = text(card.card_plain);
    byId("check-next").textContent = text(card.next_line) || text(card.education_line);
    byId("check-card").hidden = false;
  }

  function run(domain) {
    domain = domain.trim();
    if (!domain) {
      say("check-message", "Type a site first.", true);
      return Promise.resolve();
    }
    var button = byId("check-run");
    button.disabled = true;
    say("check-message", "Kiv is looking at " + domain + "\u2026");
    return api("GET", "/api/kiv-check?domain=" + encodeURIComponent(domain)).then(function (reply) {
      button.disabled = false;
      if (!reply.ok) {
        say("check-message", refusalText(reply.body, "Kiv could not check that site."), true);
        return;
      }
      say("check-message", "");
      show(reply.body);
    });
  }

  byId("check-form").addEventListener("submit", function (event) {
    event.preventDefault();
    run(byId("check-input").value);
  });

  byId("check-practice").addEventListener("click", function () {
    api("POST", "/api/try-a-fake-link").then(function (reply) {
      var domain = reply.ok && reply.body.hold ? text(reply.body.hold.domain) : "";
      if (!domain) {
        say("check-message", refusalText(reply.body, "Kiv could not open a practice link."), true);
        return;
      }
      byId("check-input").value = domain;
      run(domain);
    });
  });
})();
