// Types of pathCases.mjs.
export interface PathCase {
  name: string;
  files: string[];
  deletions?: string[];
  result?: { written: string[]; deleted: string[]; skipped: string[] };
  error?: { kind: string; message: string };
}
export declare const PATH_CASES: PathCase[];
