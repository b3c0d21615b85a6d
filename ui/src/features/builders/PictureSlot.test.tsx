// A picture slot shows each picture's size as chosen, and once a build has
// imported it, the size the core stored next to it.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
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

it("highlights while pictures are dragged over it and adds dropped Files, wording the refused ones", async () => {
  const onChange = vi.fn();
  const photo = new File([new Uint8Array(10)], "shop.jpg", { type: "image/jpeg" });
  const text = new File(["notes"], "notes.txt", { type: "text/plain" });
  render(<PictureSlot files={[]} limit={12} onChange={onChange} testId="gallery" />);
  const slot = screen.getByTestId("gallery");
  const dataTransfer = { files: [photo, text], types: ["Files"], getData: () => "", dropEffect: "none" };
  fireEvent.dragEnter(slot, { dataTransfer });
  expect(screen.getByTestId("picture-drop-highlight").textContent).toBe("Drop pictures here");
  fireEvent.drop(slot, { dataTransfer });
  expect(screen.queryByTestId("picture-drop-highlight")).toBeNull();
  await waitFor(() => expect(onChange).toHaveBeenCalledWith([photo]));
  expect(screen.getByTestId("picture-messages").textContent).toContain("“notes.txt” is not a picture");
});

it("takes no drop while it is disabled", () => {
  const onChange = vi.fn();
  render(<PictureSlot files={[]} limit={12} onChange={onChange} disabled testId="gallery" />);
  const dataTransfer = { files: [new File(["x"], "a.jpg")], types: ["Files"], getData: () => "" };
  fireEvent.dragEnter(screen.getByTestId("gallery"), { dataTransfer });
  fireEvent.drop(screen.getByTestId("gallery"), { dataTransfer });
  expect(screen.queryByTestId("picture-drop-highlight")).toBeNull();
  expect(onChange).not.toHaveBeenCalled();
});
