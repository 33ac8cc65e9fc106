// Sends the pasted note to Kiv's check and shows the answer as plain text.
(function () {
  "use strict";
  var note = document.getElementById("note");
  var result = document.getElementById("result");
  document.getElementById("check").addEventListener("click", function () {
    var text = note.value.trim();
    if (!text) { result.textContent = "Paste a note first."; return; }
    result.textContent = "Checking\u2026";
    fetch("/api/hold/bank-note/verify", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({text: text})
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (body) {
        if (!r.ok) {
          result.textContent = r.status === 404 ? "This Kiv cannot check notes yet." : "Kiv could not check this note.";
          return;
        }
        if (body.valid === true) {
          result.textContent = body.from_this_pc ? "The note is unchanged and was made on this PC." : "The note is unchanged.";
        } else {
          result.textContent = "The note does not check out" + (typeof body.error === "string" && body.error ? ": " + body.error : ".");
        }
      });
    }).catch(function () { result.textContent = "Kiv did not answer."; });
  });
})();
