// What every script of Kiv's dashboard page shares: the API call and the helpers that put the
// API's words on the page as text (textContent), never as markup. The session cookie carries
// the token, so every call is a same-origin fetch with credentials. Each call also names a
// same-origin referrer policy: under the server's "no-referrer" a browser may send a change
// with neither an Origin nor a Referer that the API accepts.
var KivPage = (function () {
  "use strict";

  function byId(id) {
    return document.getElementById(id);
  }

  // One API call; resolves to {ok, status, body} and never rejects.
  function api(method, path, body) {
    var options = {
      method: method,
      credentials: "same-origin",
      referrerPolicy: "same-origin",
      headers: {}
    };
    if (body !== undefined) {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    return fetch(path, options).then(function (response) {
      return response.json().catch(function () { return {}; }).then(function (data) {
        if (response.status === 401) showNotice("This browser is not signed in to Kiv. Run \u201ckiv link\u201d in a terminal (\u201cscripts/run link\u201d in Kiv's source folder) and open the link it prints.");
        return {ok: response.ok, status: response.status, body: data};
      });
    }, function () {
      showNotice("Kiv is not answering right now. It may be stopping or starting.");
      return {ok: false, status: 0, body: {}};
    });
  }

  // The refusal's own words: the line naming its fault, a detail text, the first field error
  // of a detail list, or the guard's error.
  function refusalText(body, fallback) {
    if (body && typeof body.line === "string" && body.line) return body.line;
    var detail = body && body.detail;
    if (Array.isArray(detail)) return (detail[0] && detail[0].msg) || fallback;
    return (typeof detail === "string" && detail) || (body && body.error) || fallback;
  }

  function showNotice(text) {
    var notice = byId("notice");
    notice.textContent = text;
    notice.hidden = false;
  }

  function say(id, text, bad) {
    var line = byId(id);
    line.textContent = text || "";
    if (bad) line.setAttribute("data-tone", "bad");
    else line.removeAttribute("data-tone");
  }

  function clear(element) {
    while (element.firstChild) element.removeChild(element.firstChild);
  }

  function element(tag, className, text) {
    var made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined && text !== null) made.textContent = String(text);
    return made;
  }

  return {byId: byId, api: api, refusalText: refusalText, showNotice: showNotice, say: say,
          clear: clear, element: element};
})();
