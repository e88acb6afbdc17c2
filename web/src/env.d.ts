/** The service base address, fixed at build time from SELMORA_SERVICE_URL. */
declare const __SELMORA_SERVICE_URL__: string;
