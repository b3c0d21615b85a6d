import { FolderOpen } from "lucide-react";
import { useLocation } from "react-router-dom";
import { useText } from "../i18n/lookup";
import { commands } from "../core/client";
import { headerFor } from "./navigation";
import { useShell } from "./shellState";
import { Hint } from "../ui/Hint";
import { buttonStyles } from "../ui/styles";

/** The title and description of the current screen, and the projects folder button. */
export function Header() {
  const { t } = useText();
  const { pathname } = useLocation();
  const workspace = useShell((state) => state.workspace);
  const { title, blurb } = headerFor(pathname);
  return (
    <header className="flex items-center gap-4 border-b px-6 py-4">
      <div className="min-w-0">
        <h1 className="truncate text-lg font-semibold" data-testid="header-title">
          {t(title)}
        </h1>
        <p className="truncate text-sm text-muted-foreground">{t(blurb)}</p>
      </div>
      {workspace !== null && (
        <div className="ms-auto">
          <Hint label={t("nav.header.openFolder", { path: workspace.root })} side="bottom">
            <button
              type="button"
              className={buttonStyles.secondary}
              onClick={() => {
                // The folder opens in another application; a failure to start
                // it has nothing the user could do here, so it is not shown.
                commands.openWorkspaceFolder().catch(() => undefined);
              }}
            >
              <FolderOpen aria-hidden className="size-4" />
              {t("nav.header.projectsFolder")}
            </button>
          </Hint>
        </div>
      )}
    </header>
  );
}
