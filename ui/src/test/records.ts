// Business records of each kind for the studio's tests.

import type { BusinessRecord, PortfolioRecord, ShopRecord } from "../features/studio/engine/records";

export const bakery: BusinessRecord = {
  name: "Crumb & Co",
  category: "Bakery",
  rating: 0,
  reviewCount: 12,
  address: "1 Rua Augusta, Lisbon",
  website: "https://crumb.example",
  latitude: 38.71,
  longitude: -9.14,
  socialLinks: { instagram: "https://instagram.com/crumb", facebook: "" },
  openingHours: { Monday: "8:00–18:00", Tuesday: "" },
  images: [
    "https://img.example/1.jpg",
    "/uploads/local.jpg",
    "HTTPS://IMG.EXAMPLE/2.JPG",
    ...Array.from({ length: 12 }, (_, i) => `https://img.example/more-${i + 1}.jpg`),
  ],
};

export const shop: ShopRecord = {
  kind: "ecommerce",
  name: "Maya's Ceramics",
  category: "Ceramics",
  tagline: "Hand-thrown stoneware",
  about: "I make cups.",
  currency: "TND",
  whatsapp: "21612345678",
  socialLinks: { instagram: "https://instagram.com/maya" },
  logo: "/uploads/logo.png",
  images: ["/uploads/hero-1.jpg", "https://img.example/x.jpg", "/uploads/hero-2.jpg"],
  products: [
    { name: "Cup", price: 1200, description: "  A cup.  ", image: "/uploads/product-1.jpg" },
    { name: "Bowl", currency: "EUR", price: 30 },
    { name: "Vase" },
  ],
};

export const videoEditor: PortfolioRecord = {
  kind: "video-editor",
  name: "Sam Rivera",
  headline: "Editor for documentaries",
  about: "I cut films.",
  location: "Lisbon",
  skills: ["Premiere", " ", "DaVinci Resolve "],
  clients: [],
  showreel: "https://vimeo.com/sam/reel",
  socialLinks: { vimeo: "https://vimeo.com/sam", behance: "https://behance.net/sam", youtube: "" },
  images: ["/uploads/hero-1.jpg"],
  works: [
    { title: "River", role: "Editor", year: "2024", url: "https://vimeo.com/1", tags: ["doc", " ", "short"] },
    { title: "Harbour" },
  ],
};
