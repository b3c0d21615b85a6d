import { Link, Outlet } from "react-router-dom";

export function Layout() {
  return (
    <div className="flex min-h-screen flex-col">
      <header className="border-b px-6 py-4">
        <h1 data-testid="app-title" className="text-xl font-semibold tracking-tight">
          <Link to="/">Corvane</Link>
        </h1>
      </header>
      <main className="flex-1 px-6 py-8">
        <Outlet />
      </main>
    </div>
  );
}
