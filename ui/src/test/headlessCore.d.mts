// Types of the headless core runner (headlessCore.mjs).
export declare const CORE_BINARY: string;
export interface HeadlessCore {
  home: string;
  /** The core's process id. */
  pid: number;
  stderr(): string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  dispose(options?: { keepHome?: boolean }): Promise<void>;
}
export declare function startHeadlessCore(extraEnv?: Record<string, string | undefined>, options?: { home?: string }): Promise<HeadlessCore>;
