import { useNavigate } from "react-router-dom";
import { buttonStyles } from "../ui/styles";
import { useText } from "../i18n/lookup";
import { START_PATH } from "./navigation";

/** The page for a path that no route knows. */
export function NotFound() {
  const { t } = useText();
  const navigate = useNavigate();
  return (
    <section data-testid="not-found" className="flex flex-col items-center gap-4 py-20 text-center">
      <p className="text-7xl font-bold text-muted-foreground">404</p>
      <p className="text-lg">{t("studio.error.pageNotFound")}</p>
      <button type="button" className={buttonStyles.primary} onClick={() => navigate(START_PATH)}>
        {t("common.actions.back")}
      </button>
    </section>
  );
}
