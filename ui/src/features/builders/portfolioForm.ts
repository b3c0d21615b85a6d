// The portfolio builder's form for one craft: its rows, the problems that
// stop a build, the sidebar summary, and the cleaning of the form into the
// portfolio's details, which the studio store turns into the
// PortfolioRecord once it has imported the pictures.

import type { PortfolioKind, PortfolioRecord, PortfolioWork } from "../studio/engine/records";
import type { TextKey } from "../../i18n/text";
import { CRAFTS, type ProfileLinkKey } from "../studio/engine/prompts";
import { HANDLE_HOSTS, cleanLines, cleanTags, cleanText, isFilled, profileLink, webAddress } from "./cleaning";
import type { PictureCounts } from "./shopForm";
import { compact, nextRowNumber, type SummaryRow } from "./summary";

export interface WorkRow {
  /** "work-{n}"; stable while the row lives, like a product row's id. */
  id: string;
  title: string;
  role: string;
  year: string;
  description: string;
  url: string;
  tags: string;
}

export interface PortfolioForm {
  name: string;
  headline: string;
  about: string;
  location: string;
  availability: string;
  email: string;
  phone: string;
  website: string;
  cvUrl: string;
  showreel: string;
  /** One entry per line. */
  skills: string;
  services: string;
  clients: string;
  /** Each of the craft's profile-link keys to what was typed. */
  links: Partial<Record<ProfileLinkKey, string>>;
  works: WorkRow[];
}

/** The profile links a craft asks for, in its order. */
export function craftLinks(kind: PortfolioKind): readonly ProfileLinkKey[] {
  return CRAFTS[kind].links;
}

export function craftHasShowreel(kind: PortfolioKind): boolean {
  return CRAFTS[kind].showreel;
}

/** Only Instagram takes a bare handle; every other network needs its full address. */
function handleHostOf(key: ProfileLinkKey): string | undefined {
  return key === "instagram" ? HANDLE_HOSTS.instagram : undefined;
}

export function newWorkRow(): WorkRow {
  return { id: `work-${nextRowNumber()}`, title: "", role: "", year: "", description: "", url: "", tags: "" };
}

export function emptyPortfolioForm(kind: PortfolioKind): PortfolioForm {
  return {
    name: "",
    headline: "",
    about: "",
    location: "",
    availability: "",
    email: "",
    phone: "",
    website: "",
    cvUrl: "",
    showreel: "",
    skills: "",
    services: "",
    clients: "",
    links: Object.fromEntries(craftLinks(kind).map((key) => [key, ""])),
    works: [newWorkRow()],
  };
}

/** The portfolio's details as the store receives them: a PortfolioRecord without kind and pictures. */
export type PortfolioDetails = Omit<PortfolioRecord, "kind" | "logo" | "images" | "works"> & {
  works?: Omit<PortfolioWork, "image">[];
};

/** How many of the links were filled in: website, CV, the showreel where the craft has one, and the profile links. */
export function linkCount(kind: PortfolioKind, form: PortfolioForm): number {
  const typed = [form.website, form.cvUrl, ...(craftHasShowreel(kind) ? [form.showreel] : []), ...craftLinks(kind).map((key) => form.links[key])];
  return typed.filter(isFilled).length;
}

/** Why the portfolio cannot be built yet; empty when it can. */
/** The field each problem belongs to, by its test id (contact: the e-mail field, the first way to be reached). */
export const PORTFOLIO_PROBLEM_FIELDS: Partial<Record<TextKey, string>> = {
  "builders.portfolio.problems.name": "portfolio-name",
  "builders.portfolio.problems.contact": "portfolio-email",
};

export function portfolioProblems(kind: PortfolioKind, form: PortfolioForm): TextKey[] {
  const problems: TextKey[] = [];
  if (!isFilled(form.name)) problems.push("builders.portfolio.problems.name");
  if (!isFilled(form.email) && !isFilled(form.phone) && linkCount(kind, form) === 0) {
    problems.push("builders.portfolio.problems.contact");
  }
  return problems;
}

const listOrNothing = (entries: string[]) => (entries.length > 0 ? entries : undefined);

/**
 * The portfolio's details and the work pictures that go with them. A work
 * without a title is left out together with its picture.
 */
export function cleanPortfolio<P>(
  kind: PortfolioKind,
  form: PortfolioForm,
  picturesByRow: Readonly<Record<string, P | undefined>>,
): { details: PortfolioDetails; workPictures: (P | undefined)[] } {
  const titled = form.works.filter((row) => isFilled(row.title));
  const works = titled.map((row) =>
    compact<Omit<PortfolioWork, "image">>({
      title: row.title.trim(),
      role: cleanText(row.role),
      year: cleanText(row.year),
      description: cleanText(row.description),
      url: webAddress(row.url),
      tags: listOrNothing(cleanTags(row.tags)),
    }),
  );
  const socialLinks: Record<string, string> = {};
  for (const key of craftLinks(kind)) {
    const link = profileLink(form.links[key], handleHostOf(key));
    if (link !== undefined) socialLinks[key] = link;
  }
  const details = compact<PortfolioDetails>({
    name: form.name.trim(),
    headline: cleanText(form.headline),
    about: cleanText(form.about),
    location: cleanText(form.location),
    availability: cleanText(form.availability),
    skills: listOrNothing(cleanLines(form.skills)),
    services: listOrNothing(cleanLines(form.services)),
    clients: listOrNothing(cleanLines(form.clients)),
    email: cleanText(form.email),
    phone: cleanText(form.phone),
    website: webAddress(form.website),
    cvUrl: webAddress(form.cvUrl),
    showreel: craftHasShowreel(kind) ? webAddress(form.showreel) : undefined,
    socialLinks: Object.keys(socialLinks).length > 0 ? socialLinks : undefined,
    works: works.length > 0 ? works : undefined,
  });
  return { details, workPictures: titled.map((row) => picturesByRow[row.id]) };
}

export function portfolioSummary(kind: PortfolioKind, form: PortfolioForm, pictures: PictureCounts): SummaryRow[] {
  const works = form.works.filter((row) => isFilled(row.title)).length;
  const links = linkCount(kind, form);
  const contact = cleanText(form.email) ?? cleanText(form.phone);
  return [
    { label: "builders.summary.name", value: { text: form.name.trim() } },
    { label: "builders.summary.projects", value: works > 0 ? { count: works } : { key: "builders.summary.noneYet" } },
    { label: "builders.summary.pictures", value: { count: pictures.gallery + pictures.logo + pictures.rows } },
    { label: "builders.summary.links", value: links > 0 ? { count: links } : { key: "builders.summary.noneYet" } },
    { label: "builders.summary.contact", value: contact !== undefined ? { text: contact } : { key: "builders.summary.nothingYet" } },
  ];
}
