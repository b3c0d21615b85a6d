import { LoaderCircle, Search, X } from "lucide-react";
import { useEffect, useId, useRef, type FormEvent } from "react";
import { useNavigate } from "react-router-dom";
import { useStore } from "zustand";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { Hint } from "../../ui/Hint";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { COUNTRY_SUGGESTIONS, EXAMPLE_SEARCHES, resultsCountText } from "./cardModel";
import type { BusinessListing } from "./listing";
import { listingKeys } from "./listingKey";
import { PlaceholderCard, ResultCard } from "./ResultCard";
import type { SearchStore } from "./searchState";
import { prewarmSite, searchStore as defaultStore } from "./services";
import { BatchBar, useExistingListings } from "../queue/BatchBar";
import { BatchToggle } from "../queue/BatchToggle";

/** True when a key press goes to a field that takes text, where "/" is typed rather than a shortcut. */
function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = (target as HTMLInputElement).type;
  return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(type);
}

const fieldStyles =
  "h-10 w-full rounded border border-input bg-surface-raised px-3 text-sm text-foreground placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60";

/** The search screen (/maps): the search bar, the examples, the results as cards, and the selection bar. */
export function SearchScreen({ store = defaultStore }: { store?: SearchStore }) {
  const { t, number } = useText();
  const navigate = useNavigate();
  const selectBusiness = useShell((state) => state.selectBusiness);
  const type = useStore(store, (state) => state.type);
  const country = useStore(store, (state) => state.country);
  const results = useStore(store, (state) => state.results);
  const loading = useStore(store, (state) => state.loading);
  const error = useStore(store, (state) => state.error);
  const outcome = useStore(store, (state) => state.outcome);
  const selectedId = useStore(store, (state) => state.selectedId);
  const typeField = useRef<HTMLInputElement>(null);
  const countryListId = useId();
  useExistingListings();

  // A visit starts with nothing selected; the previous results, type and country stay.
  useEffect(() => {
    store.getState().select(null);
    selectBusiness(null);
  }, [store, selectBusiness]);

  useEffect(() => {
    function onKey(event: KeyboardEvent) {
      if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey || typingTarget(event.target)) return;
      event.preventDefault();
      typeField.current?.focus();
    }
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // The first two websites are the likeliest to be opened.
  useEffect(() => {
    let warmed = 0;
    for (const listing of results) {
      if (warmed === 2) break;
      if (listing.website === undefined) continue;
      prewarmSite(listing.website);
      warmed += 1;
    }
  }, [results]);

  function submit(event: FormEvent) {
    event.preventDefault();
    if (!store.getState().loading) void store.getState().search();
  }

  function choose(listing: BusinessListing) {
    selectBusiness(listing);
    navigate("/generate");
  }

  const keys = listingKeys(results);
  const count = resultsCountText(results.length, outcome?.meta.total);
  const countParams = Object.fromEntries(Object.entries(count.params ?? {}).map(([name, value]) => [name, typeof value === "number" ? number(value) : value]));

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-6" data-testid="search-screen">
      <section className="space-y-1">
        <p className="text-xs font-semibold uppercase tracking-wide text-primary">{t("search.eyebrow")}</p>
        <h2 className="text-2xl font-semibold">{t("search.title")}</h2>
        <p className="max-w-3xl text-sm text-muted-foreground">{t("search.subtitle")}</p>
      </section>

      <form role="search" onSubmit={submit} className="flex flex-col gap-3 rounded-lg border border-border bg-card p-4 shadow-sm shadow-shadow/5">
        <div className="flex flex-col gap-3 md:flex-row md:items-end">
          <label className="flex flex-1 flex-col gap-1 text-sm font-medium">
            {t("search.bar.typeLabel")}
            <input
              ref={typeField}
              data-testid="search-type"
              className={fieldStyles}
              value={type}
              placeholder={t("search.bar.typePlaceholder")}
              disabled={loading}
              spellCheck={false}
              autoComplete="off"
              onChange={(event) => store.getState().setType(event.target.value)}
            />
          </label>
          <label className="flex flex-1 flex-col gap-1 text-sm font-medium">
            {t("search.bar.countryLabel")}
            <input
              data-testid="search-country"
              className={fieldStyles}
              value={country}
              list={countryListId}
              placeholder={t("search.bar.countryPlaceholder")}
              disabled={loading}
              spellCheck={false}
              autoComplete="off"
              onChange={(event) => store.getState().setCountry(event.target.value)}
              onKeyDown={(event) => {
                // WebKit's suggestion list takes the first Enter to accept a
                // suggestion; Enter here always searches, with what is typed.
                if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
                event.preventDefault();
                event.currentTarget.form?.requestSubmit();
              }}
            />
            <datalist id={countryListId}>
              {COUNTRY_SUGGESTIONS.map((name) => (
                <option key={name} value={name} />
              ))}
            </datalist>
          </label>
          <div className="flex gap-2">
            {(type !== "" || country !== "") && (
              <Hint label={t("search.bar.clear")}>
                <button
                  type="button"
                  className={`${buttonStyles.secondary} h-10`}
                  aria-label={t("search.bar.clear")}
                  disabled={loading}
                  onClick={() => {
                    store.getState().setType("");
                    store.getState().setCountry("");
                    typeField.current?.focus();
                  }}
                >
                  <X aria-hidden className="size-4" />
                </button>
              </Hint>
            )}
            <button type="submit" data-testid="search-submit" className={`${buttonStyles.primary} h-10 min-w-28`} aria-busy={loading}>
              {loading ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <Search aria-hidden className="size-4" />}
              {loading ? t("search.bar.searching") : t("common.actions.search")}
            </button>
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2 text-xs">
          <span className="text-muted-foreground">{t("search.bar.examples")}</span>
          {EXAMPLE_SEARCHES.map((example) => (
            <button
              key={`${example.type}|${example.country}`}
              type="button"
              disabled={loading}
              className="rounded-full border border-border px-2.5 py-1 hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
              onClick={() => {
                store.getState().setType(example.type);
                store.getState().setCountry(example.country);
                void store.getState().search(example.type, example.country);
              }}
            >
              {example.type} · {example.country}
            </button>
          ))}
        </div>
      </form>

      <ErrorPanel error={error} onRetry={() => void store.getState().retry()} onDismiss={() => store.getState().clearError()} />

      {loading ? (
        <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-3" data-testid="search-loading">
          {Array.from({ length: 6 }, (_, index) => (
            <PlaceholderCard key={index} />
          ))}
        </div>
      ) : results.length === 0 ? (
        // After a failure the error panel above says it all (a search with no
        // results among them); a second message would only repeat it.
        error === null && (
          <div className="rounded-lg border border-dashed border-border bg-surface-raised px-6 py-12 text-center" data-testid="search-empty">
            <p className="text-base font-semibold">{t("search.empty.title")}</p>
            <p className="mt-1 text-sm text-muted-foreground">{t("search.empty.body")}</p>
          </div>
        )
      ) : (
        <section className="space-y-3" data-testid="search-results">
          <div className="flex flex-wrap items-baseline gap-x-3 gap-y-1">
            <h3 className="text-sm font-semibold" data-testid="results-count">
              {t(count.key, countParams)}
            </h3>
            {outcome?.query !== undefined && (
              <Hint label={<span className="break-all">{outcome.endpoint}</span>}>
                <span tabIndex={0} className="truncate text-sm text-muted-foreground">
                  <bdi>{outcome.query}</bdi>
                </span>
              </Hint>
            )}
          </div>
          <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-3">
            {results.map((listing, index) => {
              const key = keys[index] as string;
              return (
                <ResultCard
                  key={key}
                  listing={listing}
                  selected={key === selectedId}
                  onSelect={() => choose(listing)}
                  batch={<BatchToggle listingKey={key} listing={listing} />}
                />
              );
            })}
          </div>
          <BatchBar />
        </section>
      )}

    </div>
  );
}
