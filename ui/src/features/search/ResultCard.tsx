import { Check, Globe, LoaderCircle, MapPin, Phone, Star, Store } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { buttonStyles } from "../../ui/styles";
import { Hint } from "../../ui/Hint";
import { useText, type TextTools } from "../../i18n/lookup";
import { textRef, type Message } from "../../i18n/text";
import { openExternal } from "../../core/client";
import { toAppError } from "../../core/errors";
import {
  linkChips,
  networkBadge,
  networkNameKey,
  networkNoteKey,
  pictureOf,
  searchCountForm,
  websiteNetwork,
  type LinkChip,
} from "./cardModel";
import type { Network } from "./links";
import type { BusinessListing } from "./listing";
import { openSite, prewarmSite } from "./services";

/** A network's badge: its glyph in white bold on the network's colour. */
export function NetworkBadge({ network }: { network: Network }) {
  const { glyph, colour } = networkBadge(network);
  return (
    <span
      aria-hidden
      className="inline-flex size-4 shrink-0 items-center justify-center rounded-sm text-[9px] font-bold leading-none text-white"
      style={{ backgroundColor: colour }}
    >
      {glyph}
    </span>
  );
}

/** The listing's picture, lazily loaded without a referrer, hidden when it fails; a neutral icon without one. */
export function ListingPicture({ src, alt, className }: { src: string | undefined; alt: string; className: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  if (src === undefined || failed) {
    return (
      <div className={`flex items-center justify-center bg-surface-sunken text-muted-foreground ${className}`}>
        <Store aria-hidden className="size-8" />
      </div>
    );
  }
  return (
    <img
      src={src}
      alt={alt}
      loading="lazy"
      referrerPolicy="no-referrer"
      onError={() => setFailed(true)}
      className={`bg-surface-sunken object-cover ${className}`}
    />
  );
}

/** The rating with one decimal and, when known, the review count; nothing for a rating of 0 or none. */
export function RatingLine({ rating, reviewCount, reviews }: { rating: number | undefined; reviewCount: number | undefined; reviews: ReactNode }) {
  const { number } = useText();
  if (rating === undefined || !(rating > 0)) return null;
  return (
    <p className="flex items-center gap-1 text-sm" data-testid="rating-line">
      <Star aria-hidden className="size-3.5 fill-warning text-warning" />
      <span className="font-medium">{number(rating, { minimumFractionDigits: 1, maximumFractionDigits: 1 })}</span>
      {reviewCount !== undefined && <span className="text-muted-foreground">({reviews})</span>}
    </p>
  );
}

function chipLabel(chip: LinkChip, t: TextTools["t"]): string {
  switch (chip.label.kind) {
    case "website":
      return t("search.card.website");
    case "networkPage":
      return t("search.card.networkPage", { network: t(networkNameKey(chip.label.network)) });
    case "network":
      return t(networkNameKey(chip.label.network));
  }
}

interface CardProps {
  listing: BusinessListing;
  selected: boolean;
  onSelect(): void;
  /** The card's control for picking it into a batch, shown under its facts. */
  batch?: ReactNode;
}

/** One search result: picture, name, rating, address, phone, link chips and the select, website and contact buttons. */
export function ResultCard({ listing, selected, onSelect, batch }: CardProps) {
  const text = useText();
  const { t, number, message } = text;
  const [opening, setOpening] = useState<string | null>(null);
  const [openError, setOpenError] = useState<Message | null>(null);
  const chips = linkChips(listing);
  const network = websiteNetwork(listing);
  const websiteChip = chips.find((chip) => chip.field === "website");
  const business = t("common.terms.business");

  useEffect(() => {
    prewarmSite(listing.website);
  }, [listing.website]);

  async function open(address: string) {
    setOpening(address);
    setOpenError(null);
    try {
      await openSite(address);
    } catch (failure) {
      setOpenError(toAppError(failure, textRef("search.card.openError")).text.message);
    } finally {
      setOpening(null);
    }
  }

  const contact = listing.phone !== undefined ? `tel:${listing.phone}` : listing.email !== undefined ? `mailto:${listing.email}` : undefined;
  const contactHint = listing.phone ?? listing.email ?? t("search.card.noContact");

  return (
    <article
      data-testid="result-card"
      aria-label={listing.name}
      className={`flex flex-col overflow-hidden rounded-lg border bg-card text-card-foreground shadow-sm shadow-shadow/5 transition-colors ${
        selected ? "border-primary ring-2 ring-primary/40" : "border-border"
      }`}
    >
      <ListingPicture src={pictureOf(listing)} alt={t("search.card.storefrontAlt", { business: listing.name })} className="h-36 w-full" />
      <div className="flex flex-1 flex-col gap-2 p-4">
        <div className="min-w-0">
          {/* Listings come in any language; isolating their texts keeps a Latin
              address in order inside the Arabic layout without changing its alignment. */}
          <h3 className="truncate text-base font-semibold" title={listing.name}>
            <bdi>{listing.name}</bdi>
          </h3>
          {listing.category !== undefined && (
            <p className="truncate text-sm text-muted-foreground">
              <bdi>{listing.category}</bdi>
            </p>
          )}
        </div>
        <RatingLine
          rating={listing.rating}
          reviewCount={listing.reviewCount}
          reviews={
            listing.reviewCount === undefined
              ? null
              : t(`search.card.reviewCount.${searchCountForm(listing.reviewCount)}`, { count: number(listing.reviewCount) })
          }
        />
        {listing.address !== undefined && (
          <p className="flex gap-1.5 text-sm text-muted-foreground">
            <MapPin aria-hidden className="mt-0.5 size-3.5 shrink-0" />
            <span className="line-clamp-2">
              <bdi>{listing.address}</bdi>
            </span>
          </p>
        )}
        {listing.phone !== undefined && (
          <p className="flex items-center gap-1.5 text-sm text-muted-foreground">
            <Phone aria-hidden className="size-3.5 shrink-0" />
            <span dir="ltr">{listing.phone}</span>
          </p>
        )}
        {chips.length > 0 && (
          <ul className="flex flex-wrap gap-1.5">
            {chips.map((chip) => {
              const note = chip.network === undefined ? undefined : t(networkNoteKey(chip.network));
              const tooltip = note === undefined ? chip.address : `${note}\n${chip.address}`;
              const hidden =
                note === undefined ? t("search.card.linkForBusiness", { business: listing.name }) : t("search.card.linkFor", { note, business: listing.name });
              return (
                <li key={`${chip.field}:${chip.address}`}>
                  <Hint label={<span className="whitespace-pre-line break-all">{tooltip}</span>}>
                    <button
                      type="button"
                      data-testid={`chip-${chip.field}`}
                      onClick={() => void open(chip.address)}
                      aria-busy={opening === chip.address}
                      className="inline-flex items-center gap-1.5 rounded-full border border-border bg-surface-raised px-2.5 py-1 text-xs font-medium hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                    >
                      {opening === chip.address ? (
                        <LoaderCircle aria-hidden className="size-3.5 animate-spin" />
                      ) : (
                        chip.network !== undefined && <NetworkBadge network={chip.network} />
                      )}
                      {chipLabel(chip, t)}
                      <span className="sr-only"> {hidden}</span>
                    </button>
                  </Hint>
                </li>
              );
            })}
          </ul>
        )}
        {network !== undefined && (
          <p className="text-xs text-muted-foreground" data-testid="website-is-social">
            {t("search.card.websiteIsSocial", { network: t(networkNameKey(network)) })}
          </p>
        )}
        {openError !== null && (
          <p role="alert" className="text-xs text-destructive">
            <bdi>{message(openError)}</bdi>
          </p>
        )}
        {batch}
        <div className="mt-auto flex items-center gap-2 pt-2">
          <button
            type="button"
            data-testid="select-business"
            aria-pressed={selected}
            onClick={onSelect}
            className={`${selected ? buttonStyles.secondary : buttonStyles.primary} flex-1`}
          >
            {selected ? (
              <>
                <Check aria-hidden className="size-4" />
                {t("search.card.selected")}
              </>
            ) : (
              t("search.card.select", { business })
            )}
          </button>
          {websiteChip !== undefined && (
            <Hint label={<span className="break-all">{websiteChip.address}</span>}>
              <button
                type="button"
                className={buttonStyles.icon}
                onClick={() => void open(websiteChip.address)}
                aria-label={
                  network === undefined
                    ? t("search.card.openWebsiteWindow", { business: listing.name })
                    : t("search.card.openSocialWindow", { business: listing.name, network: t(networkNameKey(network)) })
                }
              >
                {network === undefined ? <Globe aria-hidden className="size-4" /> : <NetworkBadge network={network} />}
              </button>
            </Hint>
          )}
          <Hint label={<span dir="ltr">{contactHint}</span>}>
            {/* A disabled button fires no pointer events, so the tooltip sits on a wrapper. */}
            <span tabIndex={contact === undefined ? 0 : -1} className="inline-flex">
              <button
                type="button"
                className={buttonStyles.icon}
                disabled={contact === undefined}
                aria-label={t("search.card.contact")}
                onClick={() => {
                  if (contact !== undefined) void openExternal(contact).catch((failure) => setOpenError(toAppError(failure).text.message));
                }}
              >
                <Phone aria-hidden className="size-4" />
              </button>
            </span>
          </Hint>
        </div>
      </div>
    </article>
  );
}

/** A card's shape while a search runs. */
export function PlaceholderCard() {
  return (
    <div data-testid="placeholder-card" aria-hidden className="flex animate-pulse flex-col overflow-hidden rounded-lg border border-border bg-card">
      <div className="h-36 bg-surface-sunken" />
      <div className="space-y-2 p-4">
        <div className="h-4 w-2/3 rounded bg-surface-sunken" />
        <div className="h-3 w-1/3 rounded bg-surface-sunken" />
        <div className="h-3 w-full rounded bg-surface-sunken" />
        <div className="h-8 w-full rounded bg-surface-sunken" />
      </div>
    </div>
  );
}
