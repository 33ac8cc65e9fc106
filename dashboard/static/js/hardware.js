// The page's camera, mic and location part: what uses a sensor now, and the sites whose sensors
// Kiv covers in every browser, with adding and removing a cover. Every write answers with the
// whole refreshed status, which the part shows as it comes.
(function () {
  "use strict";
  var K = KivPage;

  function removeCover(host) {
    K.say("cover-message", "Removing\u2026");
    return K.api("POST", "/api/device-privacy/unhide", {host: host}).then(function (reply) {
      if (!reply.ok) {
        K.say("cover-message", K.refusalText(reply.body, "Could not remove that cover."), true);
        return;
      }
      show(reply.body);
      K.say("cover-message", "Removed the cover of " + host + ".");
    });
  }

  function sensorsOf(hide) {
    var names = [];
    if (hide.camera) names.push("camera");
    if (hide.mic) names.push("mic");
    if (hide.location) names.push("location");
    return names.join(", ");
  }

  function show(status) {
    K.byId("hardware-headline").textContent = status.headline || "";
    var live = K.byId("hardware-in-use");
    K.clear(live);
    (Array.isArray(status.in_use) ? status.in_use : []).forEach(function (row) {
      live.appendChild(K.element("li", "", row.plain || row.name));
    });
    var hides = Array.isArray(status.hides) ? status.hides : [];
    var list = K.byId("covers-list");
    K.clear(list);
    hides.forEach(function (hide) {
      var item = K.element("li");
      item.appendChild(K.element("span", "name", hide.host));
      item.appendChild(K.element("span", "note muted small", sensorsOf(hide)));
      var remove = K.element("button", "ghost small", "Remove");
      remove.type = "button";
      remove.setAttribute("aria-label", "Remove the cover of " + hide.host);
      remove.addEventListener("click", function () {
        remove.disabled = true;
        removeCover(hide.host).then(function () { remove.disabled = false; });
      });
      item.appendChild(remove);
      list.appendChild(item);
    });
    K.byId("covers-empty").hidden = hides.length > 0;
  }

  function load() {
    return K.api("GET", "/api/device-privacy").then(function (reply) {
      if (reply.ok) show(reply.body);
    });
  }

  function addCover(event) {
    event.preventDefault();
    var host = K.byId("cover-input").value.trim();
    if (!host) {
      K.say("cover-message", "Type a site first, like example.com.", true);
      return;
    }
    var button = K.byId("cover-add");
    button.disabled = true;
    K.say("cover-message", "Covering\u2026");
    K.api("POST", "/api/device-privacy/hide", {
      host: host,
      camera: K.byId("cover-camera").checked,
      mic: K.byId("cover-mic").checked,
      location: K.byId("cover-location").checked,
      acknowledged_warning: K.byId("cover-ack").checked
    }).then(function (reply) {
      button.disabled = false;
      if (!reply.ok) {
        K.say("cover-message", K.refusalText(reply.body, "Could not cover that site."), true);
        return;
      }
      K.byId("cover-input").value = "";
      show(reply.body);
      K.say("cover-message", (reply.body.hide_result && reply.body.hide_result.message) || "Covered.");
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    K.byId("cover-form").addEventListener("submit", addCover);
    load();
  });
})();
