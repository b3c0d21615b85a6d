// The builders' one connection to the studio store: the run they show and
// the actions they start. Everything else in the builders is independent of
// how the store keeps its state.

import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { StyleKey } from "../studio/engine/prompts";
import type { PortfolioKind } from "../studio/engine/records";
import { isActive, studioStore, type StudioStore } from "../studio/store";
import type { RunView } from "./buildRun";
import { endedReady } from "../generate/run";
import type { PortfolioDetails } from "./portfolioForm";
import type { ShopDetails } from "./shopForm";
import { queueStore } from "../queue/queueRunner";

export interface StorefrontRequest {
  details: ShopDetails;
  logo: File | undefined;
  pictures: File[];
  productPictures: (File | undefined)[];
  style: StyleKey;
  instructions: string;
  typescript: boolean;
}

export interface PortfolioRequest {
  kind: PortfolioKind;
  details: PortfolioDetails;
  logo: File | undefined;
  pictures: File[];
  workPictures: (File | undefined)[];
  style: StyleKey;
  instructions: string;
  typescript: boolean;
}

/** What a finished action reports: the project it made, if any, and whether the run ended ready. */
export interface RunOutcome {
  projectId: string | null;
  ready: boolean;
}

export interface BuilderRun {
  run: RunView;
  /** Another run was busy when the screen opened, and still is. */
  inherited: boolean;
  buildShop(request: StorefrontRequest): Promise<RunOutcome>;
  buildPortfolio(request: PortfolioRequest): Promise<RunOutcome>;
  stop(): void;
}

/**
 * The run as the builders see it. On opening, a busy run is inherited and
 * shown; otherwise the finished run of before is cleared.
 */
export function useBuilderRun(store: StudioStore = studioStore): BuilderRun {
  const stage = useStore(store, (state) => state.stage);
  const steps = useStore(store, (state) => state.steps);
  const logs = useStore(store, (state) => state.logs);
  const error = useStore(store, (state) => state.error);
  const projectId = useStore(store, (state) => state.projectId);
  const stopping = useStore(store, (state) => state.stopping);
  const active = useStore(store, (state) => isActive(state.run));
  const pictureProgress = useStore(store, (state) => state.pictureProgress);
  const [inheritedAtOpen] = useState(() => isActive(store.getState().run));

  useEffect(() => {
    // A run in progress is shown as it stands, wherever the view was.
    if (inheritedAtOpen) void store.getState().showRun();
    else store.getState().clearRun();
  }, [inheritedAtOpen, store]);

  // A builder's run is a manual one: the generation queue waits for it (or
  // the user pauses the queue) and goes on once it has ended.
  async function besideQueue(build: () => Promise<{ id: string } | null>): Promise<{ id: string } | null> {
    // Without a queue the run starts in the same turn, as it always has.
    if (queueStore.getState().queue === null) return build();
    if (!(await queueStore.getState().makeRoomForManualRun())) return null;
    try {
      return await build();
    } finally {
      void queueStore.getState().manualRunEnded();
    }
  }

  const outcome = (project: { id: string } | null): RunOutcome => ({
    projectId: project?.id ?? null,
    ready: endedReady(store.getState(), project?.id ?? ""),
  });

  return {
    run: { stage, steps, logs, error, projectId, stopping, pictureProgress },
    inherited: inheritedAtOpen && active,
    async buildShop(request) {
      return outcome(
        await besideQueue(() =>
          store.getState().generateStorefront({
            details: request.details,
            logo: request.logo ?? null,
            pictures: request.pictures,
            productPictures: request.productPictures,
            style: request.style,
            instructions: request.instructions,
            typescript: request.typescript,
          }),
        ),
      );
    },
    async buildPortfolio(request) {
      return outcome(
        await besideQueue(() =>
          store.getState().generatePortfolio({
            kind: request.kind,
            details: request.details,
            logo: request.logo ?? null,
            pictures: request.pictures,
            workPictures: request.workPictures,
            style: request.style,
            instructions: request.instructions,
            typescript: request.typescript,
          }),
        ),
      );
    },
    stop() {
      void store.getState().stopBuild();
    },
  };
}
