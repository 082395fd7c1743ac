// Encodes texts with the JavaScript build of the Gemma 3 tokenizer, the oracle of the tokenizer tests.
// Usage: node tokenizer_oracle.cjs BUNDLE TEXTS_JSON OUTPUT_JSON; TEXTS_JSON holds an array of strings, and
// OUTPUT_JSON receives an array of id arrays (special tokens added as the tokenizer's template says).
"use strict";
const fs = require("fs");
const [bundlePath, textsPath, outputPath] = process.argv.slice(2);
// The browser bundle assigns its exports to a global; evaluate it so that they land in a module object instead.
const source = fs.readFileSync(bundlePath, "utf8").replace('"use strict";var undefined=', '"use strict";module.exports=');
const loaded = { exports: {} };
new Function("module", source)(loaded);
const tokenizer = loaded.exports.fromPreTrained();
const texts = JSON.parse(fs.readFileSync(textsPath, "utf8"));
fs.writeFileSync(outputPath, JSON.stringify(texts.map((text) => Array.from(tokenizer.encode(text)))));
