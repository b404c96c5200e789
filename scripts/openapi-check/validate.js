// Validates an OpenAPI document file against the OpenAPI 3.1 schema and resolves every "$ref".
// Usage: node validate.js DOCUMENT.json  (exit 0 when valid; the first problem on stderr otherwise)
const path = require("path");
const SwaggerParser = require(path.join(__dirname, "..", "..", ".deps", "openapi-check", "node_modules",
                                        "@apidevtools", "swagger-parser"));
const file = process.argv[2];
SwaggerParser.validate(file)
  .then((api) => {
    if (api.openapi !== "3.1.0") throw new Error("not an OpenAPI 3.1.0 document: " + api.openapi);
    console.log("valid " + api.openapi + " " + Object.keys(api.paths).length + " paths");
  })
  .catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
