"use strict";
// Shows one public gallery: its listing comes from "api" beside this page,
// every text goes in through textContent and every address is one the
// listing gave, relative to the page.
(function () {
  const params = new URLSearchParams(window.location.search);
  const query = new URLSearchParams();
  query.set("g", params.get("g") || "");
  if (params.has("env")) query.set("env", params.get("env"));

  const status = document.getElementById("status");
  const viewer = document.getElementById("viewer");
  const viewerImage = document.getElementById("viewer-image");
  const viewerCaption = document.getElementById("viewer-caption");

  function largest(assets) {
    return assets.image2048 || assets.image1024 || assets.image || assets.thumb;
  }

  function open(photo) {
    viewerImage.src = largest(photo.assets);
    viewerImage.alt = photo.filename;
    viewerCaption.textContent = photo.filename;
    viewer.hidden = false;
  }

  function close() {
    viewer.hidden = true;
    viewerImage.removeAttribute("src");
  }

  function summary(gallery) {
    const count = gallery.photos.length === 1 ? "1 photo" : gallery.photos.length + " photos";
    const date = new Date(gallery.publishedAt);
    if (isNaN(date.getTime())) return count;
    return count + " · published " + date.toLocaleDateString(undefined, { dateStyle: "long" });
  }

  function show(gallery) {
    document.title = gallery.title;
    document.getElementById("title").textContent = gallery.title;
    document.getElementById("summary").textContent = summary(gallery);
    status.textContent = "";
    const grid = document.getElementById("photos");
    for (const photo of gallery.photos) {
      const figure = document.createElement("figure");
      const image = document.createElement("img");
      image.src = photo.assets.thumb256 || photo.assets.thumb || largest(photo.assets);
      image.alt = photo.filename;
      image.loading = "lazy";
      const caption = document.createElement("figcaption");
      caption.textContent = photo.filename;
      figure.append(image, caption);
      figure.addEventListener("click", function () { open(photo); });
      grid.append(figure);
    }
  }

  viewer.addEventListener("click", close);
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape") close();
  });

  fetch("api?" + query.toString(), { headers: { Accept: "application/json" } })
    .then(function (response) {
      if (response.status === 404) throw new Error("This gallery no longer exists");
      if (!response.ok) throw new Error("This gallery cannot be shown right now");
      return response.json();
    })
    .then(show)
    .catch(function (error) {
      status.textContent = error.message;
    });
})();
