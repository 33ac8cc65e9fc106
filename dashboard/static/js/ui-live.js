// Reloads the page when Kiv's UI files change. The revision the page was stamped with rides on
// this script's own address (?live=REV); /api/ui-rev gives the current one.
(function () {
  "use strict";
  var POLL_MS = 1500;
  var self = document.currentScript;
  var stamped = self ? new URL(self.src, window.location.href).searchParams.get("live") : null;
  if (stamped === null) return;

  function check() {
    fetch("/api/ui-rev", {cache: "no-store", credentials: "same-origin"})
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (body) {
        if (body && body.ok && typeof body.rev === "string" && body.rev !== stamped) {
          window.location.reload();
          return;
        }
        window.setTimeout(check, POLL_MS);
      })
      .catch(function () { window.setTimeout(check, POLL_MS); });
  }
  window.setTimeout(check, POLL_MS);
})();
