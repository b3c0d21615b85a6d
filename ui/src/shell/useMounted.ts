import { useCallback, useEffect, useRef } from "react";

/**
 * A function that tells whether the component is still shown. A screen that
 * awaits a long run checks it before navigating: a user who has gone
 * elsewhere meanwhile is not pulled back when the run ends.
 */
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
