/*
 * Carries the text of a new site's base files inside the program and fills a folder with whichever
 * of them it lacks. The string constants reach callers through the one table in starter_files(),
 * which the template preparation walks as well, so a file added there takes part in both. Nothing
 * here runs an install; dependencies_installed() only looks at what an earlier one left behind.
 */
#include "projects/starter.hpp"

#include "projects/file_write.hpp"

namespace corvane {

namespace fs = std::filesystem;

namespace {
// The vite entry is what makes an install create node_modules/vite, the sign
// dependencies_installed() looks for. Without it prepare_template_folder() would install again on
// every run.
constexpr std::string_view k0 = R"__CORVANE__({
  "name": "landing-page",
  "private": true,
  "version": "1.0.0",
  "type": "module",
  "scripts": {
    "dev": "vite",
    "build": "vite build",
    "preview": "vite preview"
  },
  "dependencies": {
    "react": "^18.3.1",
    "react-dom": "^18.3.1"
  },
  "devDependencies": {
    "@vitejs/plugin-react": "^4.3.4",
    "autoprefixer": "^10.4.20",
    "postcss": "^8.4.49",
    "tailwindcss": "^3.4.17",
    "vite": "^5.4.11"
  }
}
)__CORVANE__";
constexpr std::string_view k1 = R"__CORVANE__(import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// A relative base keeps the built site working when it is served from a
// subdirectory (a Vercel project, or opened straight from disk).
export default defineConfig({
  base: "./",
  plugins: [react()],
});
)__CORVANE__";
constexpr std::string_view k2 = R"__CORVANE__(export default {
  plugins: {
    tailwindcss: {},
    autoprefixer: {},
  },
};
)__CORVANE__";
// Tailwind emits only the classes it finds in files matching `content`; a class used in a file
// outside these patterns gets no styles.
constexpr std::string_view k3 = R"__CORVANE__(/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{js,jsx}"],
  theme: {
    extend: {},
  },
  plugins: [],
};
)__CORVANE__";
// The id `root` and the path /src/main.jsx tie this page to the script, which mounts the app into
// that element.
constexpr std::string_view k4 = R"__CORVANE__(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Landing Page</title>
    <meta name="description" content="A production-quality landing page." />
  </head>
  <body>
    <div id="root"></div>
    <script type="module" src="/src/main.jsx"></script>
  </body>
</html>
)__CORVANE__";
constexpr std::string_view k5 = R"__CORVANE__(@tailwind base;
@tailwind components;
@tailwind utilities;

html {
  scroll-behavior: smooth;
}
)__CORVANE__";
constexpr std::string_view k6 = R"__CORVANE__(import React from "react";
import ReactDOM from "react-dom/client";
import App from "./App.jsx";
import "./index.css";

ReactDOM.createRoot(document.getElementById("root")).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
)__CORVANE__";
constexpr std::string_view k7 = R"__CORVANE__(export default function App() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-50 px-6">
      <div className="max-w-xl text-center">
        <h1 className="text-4xl font-bold tracking-tight text-slate-900">
          Your landing page
        </h1>
        <p className="mt-4 text-lg text-slate-600">
          This placeholder is replaced with the generated site. If you are seeing
          it, generation did not complete — ask the studio to generate again.
        </p>
      </div>
    </main>
  );
}
)__CORVANE__";
constexpr std::string_view k8 = R"__CORVANE__(node_modules
dist
.DS_Store
*.local
.vercel
)__CORVANE__";
}  // namespace

// Built on the first call and shared afterwards; its views point at string literals, so they stay
// valid for the whole run. The flag decides what prepare_template_folder() does with a file that
// differs: true leaves it, false writes it anew.
const std::vector<StarterFile>& starter_files() {
    static const std::vector<StarterFile> files = {
        {"package.json", k0, true},
        {"vite.config.js", k1, true},
        {"postcss.config.js", k2, true},
        {"tailwind.config.js", k3, true},
        {"index.html", k4, false},
        {"src/index.css", k5, false},
        {"src/main.jsx", k6, false},
        {"src/App.jsx", k7, false},
        {".gitignore", k8, false},
    };
    return files;
}

// Stops at the first failed write and leaves the earlier files in place, so a later call resumes
// with what is still missing. A folder holding just package.json and index.html gives 7.
Result<size_t> restore_missing_starter_files(const fs::path& folder) {
    size_t written = 0;
    std::error_code ec;
    for (const auto& file : starter_files()) {
        const fs::path target = folder / file.path;
        // Anything already standing there is kept, whatever it is.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        if (auto r = write_file_replacing(target, file.content); !r) return r.error();
        ++written;
    }
    // Not added to `written`: when this is the one file missing, the result is still 0.
    const fs::path settings = folder / kPnpmSettingsPath;
    if (!fs::exists(fs::symlink_status(settings, ec)))
        if (auto r = write_file_replacing(settings, kPnpmSettings); !r) return r.error();
    return written;
}

// The vite entry is looked at without following it, since pnpm makes it a link. A look that fails
// counts as not installed.
bool dependencies_installed(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder / "node_modules", ec) &&
           fs::exists(fs::symlink_status(folder / "node_modules" / "vite", ec));
}

}  // namespace corvane
