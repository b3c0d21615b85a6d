import { Plus } from "lucide-react";
import { useState } from "react";
import { useMounted } from "../../shell/useMounted";
import { useNavigate } from "react-router-dom";
import type { PortfolioKind } from "../studio/engine/records";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { TextKey } from "../../i18n/text";
import type { ProfileLinkKey, StyleKey } from "../studio/engine/prompts";
import { Card } from "../../ui/Card";
import { TextAreaField, TextField, focusFirstProblem } from "../../ui/Field";
import { BuilderPage, RowBox } from "./BuilderPage";
import { BuilderSidebar } from "./BuilderSidebar";
import { isBusyStage } from "./buildRun";
import { GALLERY_LIMIT } from "./pictures";
import { LogoSlot, PictureSlot } from "./PictureSlot";
import {
  PORTFOLIO_PROBLEM_FIELDS,
  cleanPortfolio,
  craftHasShowreel,
  craftLinks,
  emptyPortfolioForm,
  newWorkRow,
  portfolioProblems,
  portfolioSummary,
  type PortfolioForm,
  type WorkRow,
} from "./portfolioForm";
import { useBuilderRun } from "./useBuilderRun";

type WorkField = Exclude<keyof WorkRow, "id">;

/**
 * A portfolio builder (`/build/:kind`) for one craft. The route gives it a
 * key per craft, so moving to another craft starts an empty form.
 */
export function PortfolioBuilderScreen({ kind }: { kind: PortfolioKind }) {
  const { t } = useText();
  const navigate = useNavigate();
  const stillShown = useMounted();
  const builder = useBuilderRun();
  const { run } = builder;
  const craft = (field: string) => t(`builders.crafts.${kind}.${field}` as TextKey);

  const [form, setForm] = useState<PortfolioForm>(() => emptyPortfolioForm(kind));
  const [logo, setLogo] = useState<File>();
  const [gallery, setGallery] = useState<File[]>([]);
  const [workPictures, setWorkPictures] = useState<Record<string, File | undefined>>({});
  const [style, setStyle] = useState<StyleKey>("modern");
  const [instructions, setInstructions] = useState("");
  const [typescript, setTypescript] = useState(false);
  const [checked, setChecked] = useState(false);
  const [started, setStarted] = useState(false);
  const [startedAt, setStartedAt] = useState<number | null>(null);

  const disabled = isBusyStage(run.stage);
  const problems = checked ? portfolioProblems(kind, form) : [];
  const set = <K extends keyof PortfolioForm>(key: K) => (value: PortfolioForm[K]) => setForm((current) => ({ ...current, [key]: value }));
  const setWork = (id: string, key: WorkField, value: string) =>
    setForm((current) => ({ ...current, works: current.works.map((row) => (row.id === id ? { ...row, [key]: value } : row)) }));
  const setLink = (key: ProfileLinkKey, value: string) => setForm((current) => ({ ...current, links: { ...current.links, [key]: value } }));

  const problemOf = (key: TextKey) => (problems.includes(key) ? t(key) : undefined);

  async function build() {
    setChecked(true);
    const found = portfolioProblems(kind, form);
    if (found.length > 0) {
      focusFirstProblem(found.map((problem) => PORTFOLIO_PROBLEM_FIELDS[problem] ?? ""));
      return;
    }
    if (isBusyStage(run.stage)) return;
    const { details, workPictures: pictures } = cleanPortfolio(kind, form, workPictures);
    setStarted(true);
    setStartedAt(Date.now());
    const outcome = await builder.buildPortfolio({
      kind,
      details,
      logo,
      pictures: gallery,
      workPictures: pictures,
      style,
      instructions,
      typescript,
    });
    if (outcome.projectId !== null && outcome.ready && stillShown()) navigate(`/studio/${encodeURIComponent(outcome.projectId)}`);
  }

  const rowPictureCount = form.works.filter((row) => workPictures[row.id] !== undefined).length;

  const formCards = (
    <>
      <Card title={t("builders.portfolioForm.aboutTitle")} hint={t("builders.portfolioForm.aboutHint")}>
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField
            label={t("builders.portfolioForm.nameLabel")}
            required
            testId="portfolio-name"
            error={problemOf("builders.portfolio.problems.name")}
            placeholder={t("builders.portfolioForm.namePlaceholder")}
            value={form.name}
            onValue={set("name")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.fields.tagline")}
            placeholder={craft("headlineExample")}
            value={form.headline}
            onValue={set("headline")}
            disabled={disabled}
          />
        </div>
        <TextAreaField
          label={t("builders.portfolioForm.storyLabel")}
          hint={t("builders.portfolioForm.storyHint")}
          rows={4}
          placeholder={t("builders.portfolioForm.storyPlaceholder")}
          value={form.about}
          onValue={set("about")}
          disabled={disabled}
        />
        <TextField
          label={t("builders.portfolioForm.availabilityLabel")}
          hint={t("builders.portfolioForm.availabilityHint")}
          placeholder={t("builders.portfolioForm.availabilityPlaceholder")}
          value={form.availability}
          onValue={set("availability")}
          disabled={disabled}
        />
        <LogoSlot
          file={logo}
          onChange={setLogo}
          disabled={disabled}
          label={t("builders.portfolioForm.logoLabel")}
          hint={t("builders.portfolioForm.logoHint")}
          testId="portfolio-logo"
        />
      </Card>

      <Card title={t("builders.portfolioForm.workTitle")} hint={t("builders.portfolioForm.workHint")}>
        <div className="space-y-3">
          {form.works.map((row, position) => {
            const number = position + 1;
            return (
              <RowBox
                key={row.id}
                testId={`work-${number}`}
                heading={t("builders.portfolioForm.projectIndex", { number })}
                removeLabel={t("builders.portfolioForm.removeProject", { number })}
                disabled={disabled}
                onRemove={
                  form.works.length > 1
                    ? () => {
                        setForm((current) => ({ ...current, works: current.works.filter((other) => other.id !== row.id) }));
                        setWorkPictures(({ [row.id]: _removed, ...rest }) => rest);
                      }
                    : undefined
                }
              >
                <div className="grid gap-3 sm:grid-cols-2">
                  <TextField
                    label={t("builders.portfolioForm.cardTitleLabel")}
                    required
                    testId={`work-${number}-title`}
                    placeholder={craft("workTitleExample")}
                    value={row.title}
                    onValue={(value) => setWork(row.id, "title", value)}
                    disabled={disabled}
                  />
                  <TextField
                    label={t("builders.portfolioForm.roleLabel")}
                    placeholder={craft("roleExample")}
                    value={row.role}
                    onValue={(value) => setWork(row.id, "role", value)}
                    disabled={disabled}
                  />
                  <TextField
                    label={t("builders.portfolioForm.yearLabel")}
                    ltr
                    inputMode="numeric"
                    placeholder={t("builders.portfolioForm.yearPlaceholder")}
                    value={row.year}
                    onValue={(value) => setWork(row.id, "year", value)}
                    disabled={disabled}
                  />
                  <TextField
                    label={t("builders.portfolioForm.tagsLabel")}
                    placeholder={craft("tagsExample")}
                    value={row.tags}
                    onValue={(value) => setWork(row.id, "tags", value)}
                    disabled={disabled}
                  />
                </div>
                <TextAreaField
                  label={t("builders.fields.description")}
                  rows={2}
                  placeholder={t("builders.portfolioForm.cardDescriptionPlaceholder")}
                  value={row.description}
                  onValue={(value) => setWork(row.id, "description", value)}
                  disabled={disabled}
                />
                <TextField
                  label={t("builders.portfolioForm.linkLabel")}
                  ltr
                  testId={`work-${number}-url`}
                  hint={t("builders.portfolioForm.linkHint", { linkVerb: craft("linkVerb") })}
                  placeholder={craft("urlExample")}
                  value={row.url}
                  onValue={(value) => setWork(row.id, "url", value)}
                  disabled={disabled}
                />
                <div className="space-y-1.5">
                  <p className="text-sm font-medium">{t("builders.fields.picture")}</p>
                  <PictureSlot
                    files={workPictures[row.id] === undefined ? [] : [workPictures[row.id] as File]}
                    limit={1}
                    disabled={disabled}
                    hint={t("builders.portfolioForm.workPictureHint")}
                    testId={`work-${number}-picture`}
                    onChange={(files) => setWorkPictures((current) => ({ ...current, [row.id]: files[0] }))}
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
          data-testid="add-work"
          onClick={() => setForm((current) => ({ ...current, works: [...current.works, newWorkRow()] }))}
        >
          <Plus aria-hidden className="size-4" />
          {t("builders.portfolioForm.addProject")}
        </button>
      </Card>

      <Card title={t("builders.portfolioForm.picturesTitle")} hint={t("builders.portfolioForm.picturesHint")}>
        <PictureSlot
          files={gallery}
          limit={GALLERY_LIMIT}
          onChange={setGallery}
          disabled={disabled}
          hint={t("builders.fields.pictureFormats")}
          testId="portfolio-gallery"
        />
      </Card>

      <Card title={t("builders.portfolioForm.skillsTitle")} hint={t("builders.portfolioForm.skillsHint")}>
        <div className="grid gap-4 sm:grid-cols-2">
          <TextAreaField
            label={t("builders.portfolioForm.skillsLabel")}
            rows={4}
            placeholder={craft("skillsExample")}
            value={form.skills}
            onValue={set("skills")}
            disabled={disabled}
          />
          <TextAreaField
            label={t("builders.portfolioForm.servicesLabel")}
            hint={t("builders.portfolioForm.servicesHint")}
            rows={4}
            placeholder={craft("servicesExample")}
            value={form.services}
            onValue={set("services")}
            disabled={disabled}
          />
        </div>
        <TextAreaField
          label={t("builders.portfolioForm.clientsLabel")}
          hint={t("builders.portfolioForm.clientsHint")}
          rows={3}
          placeholder={t("builders.portfolioForm.clientsPlaceholder")}
          value={form.clients}
          onValue={set("clients")}
          disabled={disabled}
        />
      </Card>

      {craftHasShowreel(kind) && (
        <Card title={t("builders.portfolioForm.showreelTitle")} hint={t("builders.portfolioForm.showreelHint")}>
          <TextField
            label={t("builders.portfolioForm.showreelLabel")}
            ltr
            placeholder={t("builders.portfolioForm.showreelPlaceholder")}
            value={form.showreel}
            onValue={set("showreel")}
            disabled={disabled}
          />
        </Card>
      )}

      <Card title={t("builders.portfolioForm.contactTitle")} hint={t("builders.portfolioForm.contactHint")}>
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField label={t("builders.fields.email")} type="email" ltr testId="portfolio-email" error={problemOf("builders.portfolio.problems.contact")} value={form.email} onValue={set("email")} disabled={disabled} />
          <TextField label={t("builders.fields.phone")} type="tel" ltr value={form.phone} onValue={set("phone")} disabled={disabled} />
          <TextField
            label={t("builders.portfolioForm.locationLabel")}
            hint={t("builders.portfolioForm.locationHint")}
            placeholder={t("builders.portfolioForm.locationPlaceholder")}
            value={form.location}
            onValue={set("location")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.portfolioForm.ownWebsiteLabel")}
            ltr
            placeholder={t("builders.portfolioForm.websitePlaceholder")}
            value={form.website}
            onValue={set("website")}
            disabled={disabled}
          />
          <TextField
            label={t("builders.portfolioForm.cvLabel")}
            hint={t("builders.portfolioForm.cvHint")}
            ltr
            placeholder={t("builders.portfolioForm.cvPlaceholder")}
            value={form.cvUrl}
            onValue={set("cvUrl")}
            disabled={disabled}
          />
          {craftLinks(kind).map((key) => (
            <TextField
              key={key}
              label={t(`builders.links.${key}.label` as TextKey)}
              hint={t(`builders.links.${key}.hint` as TextKey)}
              placeholder={t(`builders.links.${key}.placeholder` as TextKey)}
              ltr
              testId={`link-${key}`}
              value={form.links[key] ?? ""}
              onValue={(value) => setLink(key, value)}
              disabled={disabled}
            />
          ))}
        </div>
      </Card>
    </>
  );

  return (
    <BuilderPage
      testId="portfolio-builder"
      title={t("builders.portfolio.title")}
      intro={t("builders.portfolio.intro", { craft: craft("blurb") })}
      form={formCards}
      sidebar={
        <BuilderSidebar
          texts={{
            working: t("builders.portfolio.working"),
            build: t("builders.portfolio.build"),
            buildAgain: t("builders.portfolio.buildAgain"),
            instructionsHint: t("builders.portfolio.instructionsHint"),
            instructionsPlaceholder: craft("styleSuggestion"),
          }}
          summary={portfolioSummary(kind, form, { gallery: gallery.length, logo: logo === undefined ? 0 : 1, rows: rowPictureCount })}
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
