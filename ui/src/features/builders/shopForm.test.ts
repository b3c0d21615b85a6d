// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "../../test/studioHarness";
import { cleanShop, emptyShopForm, newProductRow, shopProblems, shopSummary, type ShopForm } from "./shopForm";

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7];
const png = (name: string) => new File([new Uint8Array(PNG)], name, { type: "image/png" });

const harnesses: Harness[] = [];
afterEach(async () => {
  for (const harness of harnesses.splice(0)) await harness.dispose();
});

function shopWith(products: { name: string; price?: string; description?: string }[], fields: Partial<ShopForm> = {}): ShopForm {
  return {
    ...emptyShopForm(),
    storeName: "  Maya's Ceramics ",
    whatsapp: "+216 20 123 456",
    ...fields,
    products: products.map((product) => ({ ...newProductRow(), price: "", description: "", ...product })),
  };
}

describe("product rows", () => {
  it("gives each new row an id of its own", () => {
    const ids = [newProductRow().id, newProductRow().id, emptyShopForm().products[0]?.id];
    expect(new Set(ids).size).toBe(3);
    expect(ids.every((id) => /^product-\d+$/.test(id ?? ""))).toBe(true);
  });

  it(
    "drops a row with a price but no name together with its picture, and the store imports the rest by their new places",
    { timeout: 30_000 },
    async () => {
      const form = shopWith(
        [
          { name: "   ", price: "12" },
          { name: " Cup ", price: "€24", description: " Stoneware. " },
          { name: "Vase" },
          { name: "Bowl", price: "1.234,56" },
        ],
        { category: " Ceramics ", tagline: "", about: "  ", website: " mayas.example ", instagram: "@mayas", facebook: "" },
      );
      const [unnamed, cup, , bowl] = form.products.map((row) => row.id) as [string, string, string, string];
      const { details, productPictures } = cleanShop(form, { [unnamed]: png("unnamed.png"), [cup]: png("cup.png"), [bowl]: png("bowl.png") });
      expect(productPictures.map((file) => file?.name)).toEqual(["cup.png", undefined, "bowl.png"]);

      const h = await startHarness();
      harnesses.push(h);
      const project = await h.store.getState().generateStorefront({ details, productPictures, pictures: [png("front.png")], style: "modern" });
      expect(h.store.getState().stage).toBe("ready");
      const imports = h.core.calls.filter((call) => call.command === "import_project_asset").map((call) => call.args.path);
      expect(imports).toEqual(["public/uploads/hero-1.png", "public/uploads/product-1.png", "public/uploads/product-3.png"]);

      // Only what was given is stored: no empty members, the WhatsApp digits,
      // the handle made into a profile address, the shop's website as typed.
      const record = JSON.parse((await h.core.fileText(project!.id, "corvane.json")) as string).business;
      expect(record).toEqual({
        name: "Maya's Ceramics",
        category: "Ceramics",
        whatsapp: "21620123456",
        website: "mayas.example",
        socialLinks: { instagram: "https://www.instagram.com/mayas" },
        products: [
          { name: "Cup", price: 24, description: "Stoneware.", image: "/uploads/product-1.png" },
          { name: "Vase" },
          { name: "Bowl", price: 1234.56, image: "/uploads/product-3.png" },
        ],
        kind: "ecommerce",
        images: ["/uploads/hero-1.png"],
      });
    },
  );
});

describe("building a shop", () => {
  it.each([
    { name: "a name and a number with a plus and spaces", fields: {}, problems: [] },
    { name: "a blank name", fields: { storeName: "  " }, problems: ["builders.shop.problems.name"] },
    { name: "only 7 digits", fields: { whatsapp: "+216 20 12" }, problems: ["builders.shop.problems.whatsapp"] },
    { name: "neither", fields: { storeName: "", whatsapp: "" }, problems: ["builders.shop.problems.name", "builders.shop.problems.whatsapp"] },
  ])("$name", ({ fields, problems }) => {
    expect(shopProblems(shopWith([{ name: "" }], fields))).toEqual(problems);
  });

  it("summarises what will be built", () => {
    const summary = shopSummary(shopWith([{ name: "Cup" }, { name: "" }, { name: "Bowl" }]), { gallery: 3, logo: 1, rows: 2 });
    expect(summary).toEqual([
      { label: "builders.summary.shop", value: { text: "Maya's Ceramics" } },
      { label: "builders.summary.products", value: { count: 2 } },
      { label: "builders.summary.pictures", value: { count: 6 } },
      { label: "builders.summary.whatsapp", value: { text: "+216 20 123 456" } },
    ]);
    const empty = shopSummary(emptyShopForm(), { gallery: 0, logo: 0, rows: 0 });
    expect(empty.map((row) => row.value)).toEqual([{ text: "" }, { key: "builders.summary.noneYet" }, { count: 0 }, { key: "builders.summary.noNumberYet" }]);
  });
});
