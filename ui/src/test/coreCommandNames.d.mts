// Types of coreCommandNames.mjs.
export declare const CORE_NAMES_FILE: string;
export declare function readCoreCommandNames(): unknown;
