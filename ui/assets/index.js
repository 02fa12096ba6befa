// The interface's entry. Until the screens exist it shows the product and
// its version, and tells which window it was opened as.
const params = new URLSearchParams(window.location.search);
document.documentElement.dataset.window = params.get("window") || "main";
document.documentElement.dataset.ready = "true";
