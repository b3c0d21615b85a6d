import { Plus } from "lucide-react";
import { useState } from "react";
import { useMounted } from "../../shell/useMounted";
import { useNavigate } from "react-router-dom";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { StyleKey } from "../studio/engine/prompts";
import { Card } from "../../ui/Card";
import { TextAreaField, TextField, focusFirstProblem } from "../../ui/Field";
import type { TextKey } from "../../i18n/text";
import { BuilderPage, RowBox } from "./BuilderPage";
import { BuilderSidebar } from "./BuilderSidebar";
import { isBusyStage } from "./buildRun";
import { GALLERY_LIMIT } from "./pictures";
import { LogoSlot, PictureSlot } from "./PictureSlot";
import { SHOP_PROBLEM_FIELDS, cleanShop, emptyShopForm, newProductRow, shopProblems, shopSummary, type ShopForm } from "./shopForm";
import { useBuilderRun } from "./useBuilderRun";

/** The shop builder (`/ecommerce`): the shop's details and pictures, and the sidebar that builds it. */
export function ShopBuilderScreen() {
  const { t } = useText();
  const navigate = useNavigate();
  const stillShown = useMounted();
  const builder = useBuilderRun();
  const { run } = builder;

  const [form, setForm] = useState<ShopForm>(emptyShopForm);
  const [logo, setLogo] = useState<File>();
  const [gallery, setGallery] = useState<File[]>([]);
  const [productPictures, setProductPictures] = useState<Record<string, File | undefined>>({});
  const [style, setStyle] = useState<StyleKey>("modern");
  const [instructions, setInstructions] = useState("");
  const [typescript, setTypescript] = useState(false);
  const [checked, setChecked] = useState(false);
  const [started, setStarted] = useState(false);
  const [startedAt, setStartedAt] = useState<number | null>(null);

  const disabled = isBusyStage(run.stage);
  const problems = checked ? shopProblems(form) : [];
  const set = <K extends keyof ShopForm>(key: K) => (value: ShopForm[K]) => setForm((current) => ({ ...current, [key]: value }));
  const setProduct = (id: string, key: "name" | "price" | "description", value: string) =>
    setForm((current) => ({ ...current, products: current.products.map((row) => (row.id === id ? { ...row, [key]: value } : row)) }));

  const problemOf = (key: TextKey) => (problems.includes(key) ? t(key) : undefined);

  async function build() {
    setChecked(true);
    const found = shopProblems(form);
    if (found.length > 0) {
      focusFirstProblem(found.map((problem) => SHOP_PROBLEM_FIELDS[problem] ?? ""));
      return;
    }
    if (isBusyStage(run.stage)) return;
    const { details, productPictures: pictures } = cleanShop(form, productPictures);
    setStarted(true);
    setStartedAt(Date.now());
    const outcome = await builder.buildShop({
      details,
      logo,
      pictures: gallery,
      productPictures: pictures,
      style,
      instructions,
      typescript,
    });
    if (outcome.projectId !== null && outcome.ready && stillShown()) navigate(`/studio/${encodeURIComponent(outcome.projectId)}`);
  }

  const rowPictureCount = form.products.filter((row) => productPictures[row.id] !== undefined).length;

  const formCards = (
    <>
      <Card title={t("builders.shopForm.shopTitle")} hint={t("builders.shopForm.shopHint")}>
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField
            label={t("builders.shopForm.nameLabel")}
            required
            testId="shop-name"
            error={problemOf("builders.shop.problems.name")}
            placeholder={t("builders.shopForm.namePlaceholder")}
            value={form.storeName}
            onValue={set("storeName")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.fields.tagline")}
            placeholder={t("builders.shopForm.taglinePlaceholder")}
            value={form.tagline}
            onValue={set("tagline")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.shopForm.categoryLabel")}
            placeholder={t("builders.shopForm.categoryPlaceholder")}
            value={form.category}
            onValue={set("category")}
            disabled={disabled}
          />
        </div>
        <LogoSlot
          file={logo}
          onChange={setLogo}
          disabled={disabled}
          label={t("builders.shopForm.logoLabel")}
          hint={t("builders.shopForm.logoHint")}
          testId="shop-logo"
        />
      </Card>

      <Card title={t("builders.shopForm.productsTitle")} hint={t("builders.shopForm.productsHint")}>
        <div className="space-y-3">
          {form.products.map((row, position) => {
            const number = position + 1;
            return (
              <RowBox
                key={row.id}
                testId={`product-${number}`}
                heading={t("builders.shopForm.productIndex", { number })}
                removeLabel={t("builders.shopForm.removeProduct", { number })}
                disabled={disabled}
                onRemove={
                  form.products.length > 1
                    ? () => {
                        setForm((current) => ({ ...current, products: current.products.filter((other) => other.id !== row.id) }));
                        setProductPictures(({ [row.id]: _removed, ...rest }) => rest);
                      }
                    : undefined
                }
              >
                <div className="grid gap-3 sm:grid-cols-[minmax(0,2fr)_minmax(0,1fr)]">
                  <TextField
                    label={t("builders.shopForm.productNameLabel")}
                    required
                    testId={`product-${number}-name`}
                    placeholder={t("builders.shopForm.productNamePlaceholder")}
                    value={row.name}
                    onValue={(value) => setProduct(row.id, "name", value)}
                    disabled={disabled}
                  />
                  <TextField
                    label={t("builders.shopForm.priceLabel")}
                    testId={`product-${number}-price`}
                    inputMode="decimal"
                    ltr
                    placeholder={t("builders.shopForm.pricePlaceholder")}
                    value={row.price}
                    onValue={(value) => setProduct(row.id, "price", value)}
                    disabled={disabled}
                  />
                </div>
                <TextAreaField
                  label={t("builders.fields.description")}
                  rows={2}
                  placeholder={t("builders.shopForm.descriptionPlaceholder")}
                  value={row.description}
                  onValue={(value) => setProduct(row.id, "description", value)}
                  disabled={disabled}
                />
                <div className="space-y-1.5">
                  <p className="text-sm font-medium">{t("builders.fields.picture")}</p>
                  <PictureSlot
                    files={productPictures[row.id] === undefined ? [] : [productPictures[row.id] as File]}
                    limit={1}
                    disabled={disabled}
                    hint={t("builders.shopForm.productPictureHint")}
                    testId={`product-${number}-picture`}
                    onChange={(files) => setProductPictures((current) => ({ ...current, [row.id]: files[0] }))}
                  />
                </div>
              </RowBox>
            );
          })}
        </div>
        <button
          type="button"
          className={buttonStyles.secondary}
          disabled={disabled}
          data-testid="add-product"
          onClick={() => setForm((current) => ({ ...current, products: [...current.products, newProductRow()] }))}
        >
          <Plus aria-hidden className="size-4" />
          {t("builders.shopForm.addProduct")}
        </button>
      </Card>

      <Card title={t("builders.shopForm.picturesTitle")} hint={t("builders.shopForm.picturesHint")}>
        <PictureSlot
          files={gallery}
          limit={GALLERY_LIMIT}
          onChange={setGallery}
          disabled={disabled}
          hint={t("builders.fields.pictureFormats")}
          testId="shop-gallery"
        />
      </Card>

      <Card title={t("builders.shopForm.storyTitle")} hint={t("builders.shopForm.storyHint")}>
        <TextAreaField
          label={t("builders.shopForm.aboutLabel")}
          rows={4}
          placeholder={t("builders.shopForm.aboutPlaceholder")}
          value={form.about}
          onValue={set("about")}
          disabled={disabled}
        />
        <TextAreaField
          label={t("builders.shopForm.highlightsLabel")}
          hint={t("builders.shopForm.highlightsHint")}
          rows={3}
          placeholder={t("builders.shopForm.highlightsPlaceholder")}
          value={form.highlights}
          onValue={set("highlights")}
          disabled={disabled}
        />
      </Card>

      <Card title={t("builders.shopForm.orderTitle")} hint={t("builders.shopForm.orderHint")}>
        <TextField
          label={t("builders.shopForm.whatsappLabel")}
          required
          ltr
          type="tel"
          testId="shop-whatsapp"
          error={problemOf("builders.shop.problems.whatsapp")}
          hint={t("builders.shopForm.whatsappHint")}
          placeholder={t("builders.shopForm.whatsappPlaceholder")}
          value={form.whatsapp}
          onValue={set("whatsapp")}
          disabled={disabled}
        />
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField
            label={t("builders.shopForm.currencyLabel")}
            placeholder={t("builders.shopForm.currencyPlaceholder")}
            value={form.currency}
            onValue={set("currency")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.shopForm.deliveryLabel")}
            placeholder={t("builders.shopForm.deliveryPlaceholder")}
            value={form.shippingNote}
            onValue={set("shippingNote")}
            disabled={disabled}
          />
        </div>
      </Card>

      <Card title={t("builders.shopForm.contactTitle")} hint={t("builders.shopForm.contactHint")}>
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField label={t("builders.fields.phone")} type="tel" ltr value={form.phone} onValue={set("phone")} disabled={disabled} />
          <TextField label={t("builders.fields.email")} type="email" ltr value={form.email} onValue={set("email")} disabled={disabled} />
          <TextField label={t("builders.fields.address")} value={form.address} onValue={set("address")} disabled={disabled} />
          <TextField
            label={t("builders.fields.website")}
            ltr
            placeholder={t("builders.shopForm.websitePlaceholder")}
            value={form.website}
            onValue={set("website")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.links.instagram.label")}
            ltr
            placeholder={t("builders.shopForm.instagramPlaceholder")}
            value={form.instagram}
            onValue={set("instagram")}
            disabled={disabled}
          />
          <TextField
            label={t("search.networks.names.facebook")}
            ltr
            placeholder={t("builders.shopForm.facebookPlaceholder")}
            value={form.facebook}
            onValue={set("facebook")}
            disabled={disabled}
          />
        </div>
      </Card>
    </>
  );

  return (
    <BuilderPage
      testId="shop-builder"
      title={t("builders.shop.title")}
      intro={t("builders.shop.intro")}
      form={formCards}
      sidebar={
        <BuilderSidebar
          texts={{
            working: t("builders.shop.working"),
            build: t("builders.shop.build"),
            buildAgain: t("builders.shop.buildAgain"),
            instructionsHint: t("builders.shop.instructionsHint"),
            instructionsPlaceholder: t("builders.shop.instructionsPlaceholder"),
          }}
          summary={shopSummary(form, { gallery: gallery.length, logo: logo === undefined ? 0 : 1, rows: rowPictureCount })}
          problems={problems}
          style={style}
          onStyle={setStyle}
          instructions={instructions}
          onInstructions={setInstructions}
          typescript={typescript}
          onTypescript={setTypescript}
          run={run}
          inherited={builder.inherited && !started}
          started={started}
          startedAt={startedAt}
          onBuild={() => void build()}
          onStop={builder.stop}
          onOpenProject={(id) => navigate(`/studio/${encodeURIComponent(id)}`)}
        />
      }
    />
  );
}
