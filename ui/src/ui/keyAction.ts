import { createContext } from "react";

/**
 * Opens the dialog where the user adds the service key. The shell provides
 * it; the error panel offers it under a failure that a missing or refused
 * key caused, so that such a failure is never a dead end.
 */
export const KeyActionContext = createContext<(() => void) | null>(null);
