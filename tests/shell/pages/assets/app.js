document.title = "ok \"quoted\"";
