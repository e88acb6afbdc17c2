import { options } from "preact";

// Effects that wait for a paint are scheduled on the document's own frames. Preact's default
// races a frame against a 100 ms timer, and a timer left over when a test file ends fires
// after the document is gone and throws outside any test.
options.requestAnimationFrame = (callback) => {
  requestAnimationFrame(callback);
};
