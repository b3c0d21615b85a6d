import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { studioStore, type StudioState } from "../store";

/** One value of the studio store; the component re-renders when it changes. */
export function useStudio<T>(selector: (state: StudioState) => T): T {
  return useStore(studioStore, selector);
}

/** Several values of the studio store picked into an object, compared member by member. */
export function useStudioPick<T extends object>(selector: (state: StudioState) => T): T {
  return useStore(studioStore, useShallow(selector));
}

/** The store's actions; they never change, so reading them does not subscribe. */
export function studioActions(): StudioState {
  return studioStore.getState();
}
