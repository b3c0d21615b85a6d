// The shop builder's form: its rows, the problems that stop a build, the
// sidebar summary, and the cleaning of the form into the shop's details,
// which the studio store turns into the ShopRecord once it has imported the
// pictures.

import type { ShopProduct, ShopRecord } from "../studio/engine/records";
import type { TextKey } from "../../i18n/text";
import { HANDLE_HOSTS, cleanText, hasDigit, isFilled, parsePrice, profileLink, whatsappDigits } from "./cleaning";
import { compact, nextRowNumber, type SummaryRow } from "./summary";

export interface ProductRow {
  /** "product-{n}"; stable while the row lives, so its picture stays with it when rows above are removed. */
  id: string;
  name: string;
  /** As typed; read into a number only when the details are made. */
  price: string;
  description: string;
}

export interface ShopForm {
  storeName: string;
  category: string;
  tagline: string;
  about: string;
  highlights: string;
  currency: string;
  shippingNote: string;
  whatsapp: string;
  phone: string;
  email: string;
  address: string;
  website: string;
  instagram: string;
  facebook: string;
  products: ProductRow[];
}

export function newProductRow(): ProductRow {
  return { id: `product-${nextRowNumber()}`, name: "", price: "", description: "" };
}

export function emptyShopForm(): ShopForm {
  return {
    storeName: "",
    category: "",
    tagline: "",
    about: "",
    highlights: "",
    currency: "",
    shippingNote: "",
    whatsapp: "",
    phone: "",
    email: "",
    address: "",
    website: "",
    instagram: "",
    facebook: "",
    products: [newProductRow()],
  };
}

/** The shop's details as the store receives them: a ShopRecord without its pictures. */
export type ShopDetails = Omit<ShopRecord, "kind" | "logo" | "images" | "products"> & {
  products?: Omit<ShopProduct, "image">[];
};

/** Why the shop cannot be built yet; empty when it can. */
/** The field each problem belongs to, by its test id: the first one takes the focus after a failed Build. */
export const SHOP_PROBLEM_FIELDS: Partial<Record<TextKey, string>> = {
  "builders.shop.problems.name": "shop-name",
  "builders.shop.problems.whatsapp": "shop-whatsapp",
};

export function shopProblems(form: ShopForm): TextKey[] {
  const problems: TextKey[] = [];
  if (!isFilled(form.storeName)) problems.push("builders.shop.problems.name");
  if (whatsappDigits(form.whatsapp) === undefined) problems.push("builders.shop.problems.whatsapp");
  return problems;
}

/**
 * The shop's details and the product pictures that go with them. A product
 * without a name is left out together with its picture, so the pictures
 * that remain line up with the products that remain (and are imported as
 * product-1, product-2, … by those positions).
 */
export function cleanShop<P>(form: ShopForm, picturesByRow: Readonly<Record<string, P | undefined>>): {
  details: ShopDetails;
  productPictures: (P | undefined)[];
} {
  const named = form.products.filter((row) => isFilled(row.name));
  const products = named.map((row) =>
    compact<Omit<ShopProduct, "image">>({
      name: row.name.trim(),
      price: parsePrice(row.price),
      description: cleanText(row.description),
    }),
  );
  const socialLinks = compact<Record<string, string>>({
    instagram: profileLink(form.instagram, HANDLE_HOSTS.instagram),
    facebook: profileLink(form.facebook, HANDLE_HOSTS.facebook),
  });
  const details = compact<ShopDetails>({
    name: form.storeName.trim(),
    category: cleanText(form.category),
    tagline: cleanText(form.tagline),
    about: cleanText(form.about),
    highlights: cleanText(form.highlights),
    currency: cleanText(form.currency),
    shippingNote: cleanText(form.shippingNote),
    whatsapp: whatsappDigits(form.whatsapp),
    phone: cleanText(form.phone),
    email: cleanText(form.email),
    address: cleanText(form.address),
    website: cleanText(form.website),
    socialLinks: Object.keys(socialLinks).length > 0 ? socialLinks : undefined,
    products: products.length > 0 ? products : undefined,
  });
  return { details, productPictures: named.map((row) => picturesByRow[row.id]) };
}

export interface PictureCounts {
  gallery: number;
  logo: number;
  /** Product or work pictures. */
  rows: number;
}

export function shopSummary(form: ShopForm, pictures: PictureCounts): SummaryRow[] {
  const products = form.products.filter((row) => isFilled(row.name)).length;
  return [
    { label: "builders.summary.shop", value: { text: form.storeName.trim() } },
    { label: "builders.summary.products", value: products > 0 ? { count: products } : { key: "builders.summary.noneYet" } },
    { label: "builders.summary.pictures", value: { count: pictures.gallery + pictures.logo + pictures.rows } },
    {
      label: "builders.summary.whatsapp",
      value: hasDigit(form.whatsapp) ? { text: form.whatsapp.trim() } : { key: "builders.summary.noNumberYet" },
    },
  ];
}
