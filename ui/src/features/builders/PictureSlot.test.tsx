// A picture slot shows each picture's size as chosen, and once a build has
// imported it, the size the core stored next to it.
import { act, render, screen } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import { studioStore } from "../studio/store";
import { PictureSlot } from "./PictureSlot";

beforeEach(() => {
  URL.createObjectURL = vi.fn(() => "blob:preview");
  URL.revokeObjectURL = vi.fn();
});

it("shows the chosen size, then the stored size beside it once imported", () => {
  const photo = new File([new Uint8Array(5_033_165)], "IMG_0042.JPG", { type: "image/jpeg" });
  const other = new File([new Uint8Array(2_000)], "logo.png", { type: "image/png" });
  render(<PictureSlot files={[photo, other]} limit={12} onChange={() => {}} testId="gallery" />);
  expect(screen.getAllByTestId("picture-size").map((el) => el.textContent)).toEqual(["4.8 MB", "2 KB"]);

  act(() => studioStore.setState({ storedPictures: new Map([[photo, { originalBytes: 5_033_165, storedBytes: 317_440 }]]) }));
  expect(screen.getAllByTestId("picture-size").map((el) => el.textContent)).toEqual(["4.8 MB → 310 KB", "2 KB"]);
});
