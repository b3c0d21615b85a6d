// Types of nodeTools.mjs.
export declare function fileExists(path: string): boolean;
export declare function joinPath(...parts: string[]): string;
export declare function readText(path: string): string;
export declare function readBytes(path: string): Uint8Array;
export declare function listFolder(path: string): string[];
export declare function projectTree(folder: string): Record<string, string>;
export declare function descendants(root: number): number[];
export declare function workingIn(folder: string): number[];
export declare function slowPnpm(phase: "install" | "build"): { bin: string; path: string; dispose(): void };
