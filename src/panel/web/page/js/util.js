// Small helpers for the page: elements, browser storage, error texts.

export function $(id) {
  return document.getElementById(id);
}

// A new element with attributes (class, data-*, title, ...) and children (text or nodes).
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    node.setAttribute(k, v === true ? "" : String(v));
  }
  for (const c of children) {
    if (c === undefined || c === null || c === false) continue;
    node.append(c instanceof Node ? c : String(c));
  }
  return node;
}

// Browser storage may be switched off or full; the page then runs on its defaults.
export function storageGet(key, fallback) {
  try {
    const v = window.localStorage.getItem(key);
    return v === null ? fallback : v;
  } catch {
    return fallback;
  }
}

export function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // ignored: the choice just is not remembered
  }
}

export function errorText(e) {
  return e && e.message ? e.message : String(e);
}

export function clone(v) {
  return JSON.parse(JSON.stringify(v));
}
