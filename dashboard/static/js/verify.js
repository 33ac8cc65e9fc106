// Sends the pasted note to Kiv's check and shows the answer as text: first whether this PC made
// it, then whether its signature still matches (which alone proves only that the note was not
// changed, not who made it), then what the signed claim says.
(function () {
  "use strict";
  var note = document.getElementById("note");
  var result = document.getElementById("result");
  var verdict = document.getElementById("verdict");
  var claimTitle = document.getElementById("claim-title");
  var claimList = document.getElementById("claim");

  // The claim's fields a person reads first, in this order.
  var SHOWN = [["witness_id", "WID"], ["host", "Site"], ["outcome", "Outcome"],
               ["script_title", "What this moment was"], ["bank_label", "Bank"],
               ["remote_live", "Someone else on the PC"], ["install_id", "Made by install"]];

  function line(id, text) { document.getElementById(id).textContent = text; }

  function clearClaim() {
    while (claimList.firstChild) claimList.removeChild(claimList.firstChild);
    claimTitle.hidden = true;
    verdict.hidden = true;
  }

  function showClaim(claim) {
    SHOWN.forEach(function (pair) {
      var value = claim[pair[0]];
      if (value === undefined || value === null || value === "") return;
      var term = document.createElement("dt");
      term.textContent = pair[1];
      var data = document.createElement("dd");
      data.setAttribute("data-field", pair[0]);
      data.textContent = typeof value === "boolean" ? (value ? "yes" : "no") : String(value);
      claimList.appendChild(term);
      claimList.appendChild(data);
    });
    claimTitle.hidden = claimList.childNodes.length === 0;
  }

  function show(body) {
    if (body.ok !== true) {
      result.textContent = "This is not a Kiv note Kiv can read" +
        (typeof body.error === "string" && body.error ? ": " + body.error + "." : ".");
      return;
    }
    if (body.from_this_pc === true) {
      result.textContent = "Made on this PC and unchanged.";
      line("from-this-pc", "From this PC: yes.");
    } else {
      result.textContent = body.valid === true
        ? "Not made on this PC. Integrity only: the note is unchanged since its own key signed it."
        : "The note does not check out: " + (body.error || "the signature does not match") + ".";
      line("from-this-pc", "From this PC: no.");
    }
    line("integrity", body.valid === true ? "Signature: matches the note (integrity only)."
      : "Signature: does not match the note.");
    line("trailer", body.trailer_mismatch === true
      ? "The cover lines under the block name another claim hash; they are not signed."
      : "Claim hash: " + (body.claim_hash || ""));
    verdict.hidden = false;
    if (body.claim && typeof body.claim === "object") showClaim(body.claim);
  }

  document.getElementById("check").addEventListener("click", function () {
    var text = note.value.trim();
    clearClaim();
    if (!text) { result.textContent = "Paste a note first."; return; }
    result.textContent = "Checking\u2026";
    fetch("/api/hold/bank-note/verify", {
      method: "POST",
      credentials: "same-origin",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({text: text})
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (body) {
        if (r.status === 429) { result.textContent = "Too many checks at once. Wait a minute."; return; }
        if (!r.ok) { result.textContent = "Kiv could not check this note."; return; }
        show(body);
      });
    }).catch(function () { result.textContent = "Kiv did not answer."; });
  });
})();
