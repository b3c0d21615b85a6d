import type { Config } from "tailwindcss";

// Colours are HSL channel triplets held in CSS variables (see src/index.css),
// so one set of utility classes serves the light and the dark theme and the
// Radix primitives are styled with the same tokens.
const token = (name: string) => `hsl(var(--${name}) / <alpha-value>)`;

export default {
  darkMode: "class",
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        background: token("background"),
        surface: {
          DEFAULT: token("surface"),
          raised: token("surface-raised"),
          sunken: token("surface-sunken"),
        },
        foreground: token("foreground"),
        card: { DEFAULT: token("card"), foreground: token("card-foreground") },
        popover: { DEFAULT: token("popover"), foreground: token("popover-foreground") },
        primary: { DEFAULT: token("primary"), foreground: token("primary-foreground") },
        secondary: { DEFAULT: token("secondary"), foreground: token("secondary-foreground") },
        muted: { DEFAULT: token("muted"), foreground: token("muted-foreground") },
        accent: { DEFAULT: token("accent"), foreground: token("accent-foreground") },
        "accent-ink": {
          DEFAULT: token("accent-ink"),
          hover: token("accent-ink-hover"),
          foreground: token("accent-ink-foreground"),
        },
        destructive: { DEFAULT: token("destructive"), foreground: token("destructive-foreground") },
        success: { DEFAULT: token("success"), foreground: token("success-foreground") },
        warning: { DEFAULT: token("warning"), foreground: token("warning-foreground") },
        border: token("border"),
        input: token("input"),
        ring: token("ring"),
        shadow: token("shadow"),
      },
      borderRadius: {
        DEFAULT: "var(--radius)",
        sm: "calc(var(--radius) / 2)",
        md: "var(--radius)",
        lg: "calc(var(--radius) * 2)",
      },
      fontFamily: {
        // Cairo covers only the Arabic ranges, so Latin text in either
        // language is set in Montserrat.
        sans: ["Cairo", '"Montserrat Variable"', "ui-sans-serif", "system-ui", "sans-serif"],
        mono: ["ui-monospace", "SFMono-Regular", "Menlo", "Consolas", '"Liberation Mono"', "monospace"],
      },
    },
  },
  plugins: [],
} satisfies Config;
