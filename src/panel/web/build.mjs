#!/usr/bin/env node
// Builds the two documents the program carries: the control panel page and the read-me.
//
//   node build.mjs --out DIR --fonts NODE_MODULES/@fontsource
//
// The page's sources are plain HTML, CSS and JavaScript modules under page/. The browser gets
// one self-contained document, so the modules are joined here into one script: every module's
// top-level names share one scope (imports and exports are checked and then dropped), in an
// order where a module comes after the modules it imports. The style sheets are joined in name
// order. The read-me under readme/ carries its fonts and logo inside itself, because it is also
// opened from a file where the panel's font route cannot be reached.
//
// Nothing here runs in the product; it only needs Node.js's standard modules. `bundle` is
// exported for the tests of the module rules; run as a program, the file builds both documents.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));

class BuildError extends Error {}

function fail(message) {
  throw new BuildError(message);
}

function args(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--") || i + 1 >= argv.length) fail("usage: build.mjs --out DIR --fonts DIR");
    out[argv[i].slice(2)] = argv[i + 1];
  }
  if (!out.out || !out.fonts) fail("usage: build.mjs --out DIR --fonts DIR");
  return out;
}

const read = (file) => fs.readFileSync(file, "utf8");

// ---- script modules ----------------------------------------------------------------------

const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*["'](\.{1,2}\/[^"']+)["'];?[ \t]*$/gm;
const BARE_IMPORT = /^import\s*["'][^"']+["'];?/m;
const EXPORT_DECL = /^export\s+((?:async\s+)?function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
const TOP_DECL = /^(?:export\s+)?(?:(?:async\s+)?function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm;

// One module: its imports (names per file), its exported names, and its text without them.
function parseModule(file, rel) {
  const text = read(file);
  if (/^export\s+(default|\{|\*)/m.test(text)) fail(rel + ": only `export function|const|let|class` is supported");
  if (BARE_IMPORT.test(text)) fail(rel + ": imports must name what they take");
  if (/^[ \t]+(import|export)\s/m.test(text)) fail(rel + ": imports and exports must start their line");
  const imports = [];
  for (const m of text.matchAll(IMPORT)) {
    const names = m[1].split(",").map((s) => s.trim()).filter(Boolean);
    for (const n of names) if (/\sas\s/.test(n)) fail(rel + ": renaming imports is not supported (" + n + ")");
    imports.push({ file: path.resolve(path.dirname(file), m[2]), names });
  }
  const exports = new Set([...text.matchAll(EXPORT_DECL)].map((m) => m[2]));
  const declared = [...text.matchAll(TOP_DECL)].map((m) => m[1]);
  const body = text.replace(IMPORT, "").replace(/^export\s+/gm, "");
  if (/^import\b/m.test(body)) fail(rel + ": an import could not be read");
  return { file, rel, imports, exports, declared, body };
}

// The modules reachable from the entry, each after what it imports. Modules that import each
// other in a loop are refused: the joined script could only cut the loop somewhere, and a module
// would then run before one it needs.
export function bundle(entry) {
  const base = path.dirname(entry);
  const relName = (file) => path.relative(base, file).split(path.sep).join("/");
  const mods = new Map();
  const order = [];
  const open = []; // the chain of modules being visited, outermost first
  const visit = (file) => {
    const at = open.indexOf(file);
    if (at >= 0) fail("modules import each other in a loop: " + [...open.slice(at), file].map(relName).join(" -> "));
    if (mods.has(file)) return;
    if (!fs.existsSync(file)) fail("missing module " + relName(file));
    const mod = parseModule(file, relName(file));
    mods.set(file, mod);
    open.push(file);
    for (const imp of mod.imports) visit(imp.file);
    open.pop();
    order.push(mod);
  };
  visit(entry);

  const owner = new Map();
  for (const mod of order) {
    for (const name of mod.declared) {
      if (owner.has(name)) fail(`${mod.rel}: "${name}" is also declared in ${owner.get(name)}`);
      owner.set(name, mod.rel);
    }
  }
  for (const mod of order) {
    for (const imp of mod.imports) {
      const from = mods.get(imp.file);
      for (const name of imp.names)
        if (!from.exports.has(name)) fail(`${mod.rel}: ${from.rel} does not export "${name}"`);
    }
  }
  const parts = order.map((m) => `// ---- ${m.rel}\n${m.body.trim()}\n`);
  const script = `(() => {\n"use strict";\n${parts.join("\n")}})();\n`;
  try {
    new vm.Script(script, { filename: "page.js" });
  } catch (e) {
    fail("the joined script does not compile: " + e.message);
  }
  return script;
}

// ---- documents ---------------------------------------------------------------------------

function styles(dir) {
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(".css"))
    .sort()
    .map((f) => `/* ---- ${f} */\n${read(path.join(dir, f)).trim()}\n`)
    .join("\n");
}

// Puts text in place of a marker comment, exactly once.
function fill(html, marker, text, where) {
  const token = `<!-- ${marker} -->`;
  const at = html.indexOf(token);
  if (at < 0 || html.indexOf(token, at + 1) >= 0) fail(`${where}: needs the marker ${token} exactly once`);
  return html.slice(0, at) + text + html.slice(at + token.length);
}

// Inline text must not end its own element early.
function checkInline(text, tag, where) {
  if (text.toLowerCase().includes("</" + tag)) fail(`${where}: the inline ${tag} contains "</${tag}"`);
  return text;
}

function buildPage() {
  const dir = path.join(HERE, "page");
  let html = read(path.join(dir, "index.html"));
  html = fill(html, "style", `<style>\n${checkInline(styles(path.join(dir, "style")), "style", "page")}</style>`, "page");
  const script = bundle(path.join(dir, "js", "main.js"));
  html = fill(html, "script", `<script>\n${checkInline(script, "script", "page")}</script>`, "page");
  return html;
}

function dataURL(file, type) {
  return `data:${type};base64,${fs.readFileSync(file).toString("base64")}`;
}

function buildReadme(fontsDir) {
  const dir = path.join(HERE, "readme");
  const font = (family, weight) =>
    `@font-face { font-family: "${family}"; font-weight: ${weight}; font-style: normal; font-display: swap;\n` +
    `  src: url("${dataURL(path.join(fontsDir, family.toLowerCase(), "files", `${family.toLowerCase()}-latin-${weight}-normal.woff2`), "font/woff2")}") format("woff2"); }\n`;
  const faces = font("Lato", 400) + font("Lato", 700) + font("Montserrat", 600) + font("Montserrat", 700);
  let html = read(path.join(dir, "readme.html"));
  html = fill(html, "style", `<style>\n${faces}${checkInline(styles(dir), "style", "readme")}</style>`, "readme");
  const logo = dataURL(path.join(HERE, "logo.svg"), "image/svg+xml");
  html = html.split("{{logo}}").join(logo);
  if (/<script\b/i.test(html)) fail("readme: the read-me carries no script");
  return html;
}

// Written through a temporary file, so a reader never sees half a document.
function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file + ".tmp", text);
  fs.renameSync(file + ".tmp", file);
}

function main() {
  try {
    const opts = args(process.argv.slice(2));
    write(path.join(opts.out, "page.html"), buildPage());
    write(path.join(opts.out, "readme.html"), buildReadme(opts.fonts));
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    console.error("build.mjs: " + e.message);
    process.exit(1);
  }
}

// Run as a program (node resolves links in the path of the program it runs).
if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) main();
