export const greeting = "Bonjour — été";
