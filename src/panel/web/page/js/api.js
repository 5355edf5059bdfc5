// Requests to the panel's own server (same origin, never cached).
async function replyText(r) {
  const text = (await r.text()).trim();
  if (!r.ok) throw new Error(text || "HTTP " + r.status);
  return text;
}

export async function getJSON(path) {
  const r = await fetch(path, { cache: "no-store" });
  return JSON.parse(await replyText(r));
}

// POSTs `body` as JSON text (nothing when undefined) and decodes the JSON reply.
export async function postJSON(path, body) {
  const init = { method: "POST", cache: "no-store" };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const r = await fetch(path, init);
  return JSON.parse(await replyText(r));
}

// POSTs `body` as JSON text and returns the reply's text; an error status throws that text.
export async function postForText(path, body) {
  const r = await fetch(path, {
    method: "POST",
    cache: "no-store",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  return replyText(r);
}

export function quietGet(path) {
  fetch(path, { cache: "no-store" }).catch(() => {});
}
