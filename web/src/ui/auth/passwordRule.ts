/** The service's and the forms' shared minimum for a password. */
export const PASSWORD_MIN_LENGTH = 12;

export const PASSWORD_TOO_SHORT = `Use at least ${PASSWORD_MIN_LENGTH} characters for the password.`;
