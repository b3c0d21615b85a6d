// The builders' one connection to the studio store: the run they show and
// the actions they start. Everything else in the builders is independent of
// how the store keeps its state.

import { useEffect, useState } from "react";
import type { PortfolioKind } from "../studio/engine/records";
import type { StyleKey } from "../studio/engine/prompts";
import type { RunView } from "./buildRun";
import { isBusyStage } from "./buildRun";
import type { PortfolioDetails } from "./portfolioForm";
import type { ShopDetails } from "./shopForm";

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
  /** Another run was busy when the screen opened. */
  inherited: boolean;
  buildShop(request: StorefrontRequest): Promise<RunOutcome>;
  buildPortfolio(request: PortfolioRequest): Promise<RunOutcome>;
  stop(): void;
}

const IDLE: RunView = {
  stage: "idle",
  steps: (["generating", "writing", "installing", "building", "fixing", "starting"] as const).map((id) => ({ id, status: "pending" })),
  logs: [],
  error: null,
  projectId: null,
  stopping: false,
};

/**
 * The run as the builders see it. On opening, a busy run is inherited and
 * shown; otherwise the finished run of before is cleared.
 */
export function useBuilderRun(): BuilderRun {
  const run = IDLE;
  const [inherited] = useState(() => isBusyStage(run.stage));
  useEffect(() => {
    // Until the studio store is in place there is no run to clear.
  }, []);
  const unavailable = async (): Promise<RunOutcome> => {
    throw new Error("The build pipeline is not available yet.");
  };
  return { run, inherited, buildShop: unavailable, buildPortfolio: unavailable, stop: () => undefined };
}
