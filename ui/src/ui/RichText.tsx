import type { RichPart } from "../i18n/text";

/** Renders the parts of a rich text, the *marked* ones in bold. */
export function RichText({ parts }: { parts: RichPart[] }) {
  return (
    <>
      {parts.map((part, index) =>
        part.bold ? (
          <strong key={index} className="font-semibold">
            {part.text}
          </strong>
        ) : (
          <span key={index}>{part.text}</span>
        ),
      )}
    </>
  );
}
