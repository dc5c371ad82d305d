/*
 * QuarnWatermark: save video frames as watermarked JPEG or BMP stills and
 * check such stills later.
 *
 * The library reads its 32x32 logo from "Logo.bmp" beside the library file
 * when it is loaded. All calls share one module-wide state and take turns
 * on one lock: calls made on several threads at once run one after the
 * other. A call made from inside another on the same thread (from a notice
 * handler, or from a window procedure while the JPEG warning box is shown)
 * fails at once: 0 or null, with the failure tamper value; a verdict is
 * filled with the error QUARN_REASON_NESTED_CALL.
 */
#ifndef QUARN_WATERMARK_H
#define QUARN_WATERMARK_H

#if defined(_WIN32)
#  if defined(QUARN_BUILDING_LIBRARY) && defined(__GNUC__) && defined(__i386__)
/* 32-bit callers may enter with the stack aligned to 4 bytes only, while the
   library's code (its SIMD paths among it) is compiled for 16: each exported
   function realigns the stack on entry. 64-bit Windows has one calling
   convention, which keeps the stack aligned, and ignores __stdcall. */
#    define QUARN_CALL __stdcall __attribute__((force_align_arg_pointer))
#  else
#    define QUARN_CALL __stdcall
#  endif
/* A function of the host's that the library calls. */
#  define QUARN_CALLBACK __stdcall
#  if defined(QUARN_BUILDING_LIBRARY)
/* The module-definition file is the export table: it gives exactly the names
   the library exports, which a dllexport would double with the compiler's own. */
#    define QUARN_API
#  else
#    define QUARN_API __declspec(dllimport)
#  endif
#else
#  define QUARN_CALL
#  define QUARN_CALLBACK
#  if defined(QUARN_BUILDING_LIBRARY)
#    define QUARN_API __attribute__((visibility("default")))
#  else
#    define QUARN_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Flags are ints of which only the lowest byte counts: 0 (or 256) is false,
 * any other low byte true.
 *
 * frame:   width x height pixels; 3 bytes B,G,R per pixel when packed is
 *          false, 2 bytes YUY2 (Y0 U Y1 V) per pixel when packed is true.
 * bottomUp: row-order flag; see docs/c-interface.md ("Row order and
 *          quality") for its effect on each format.
 * Returns 1 when the file was written completely and put on the disk, 0
 * otherwise. An existing file is then left as it was, unless the library
 * wrote it in place, as fopen does, and that write failed after room for it
 * was reserved, or only putting its folder on the disk failed after the new
 * still took its name; see docs/c-interface.md, "Where a still is written".
 * Another user's file in a sticky folder such as /tmp is refused.
 */
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Jpg(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, int quality, const char *fileName);
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Bmp(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, const char *fileName);

/* Second names of the embedders, at the same address. */
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Jpg_LoadLib(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, int quality, const char *fileName);
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Bmp_LoadLib(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, const char *fileName);

/*
 * Extraction: returns the 1024-byte logo (each byte 0 or 1, bottom row
 * first) or null. *width and *height always receive 32. *tamper receives 1
 * when the still was altered; on a null result it is 1 for JPEG and 0 for
 * BMP. The bytes belong to the library, stay valid while it is loaded and
 * change with the next extraction, made on any thread: a host that checks
 * stills on several threads at once must not read them unguarded. It
 * serialises its own extraction calls with reading or copying the bytes.
 */
QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Jpg(
    const char *fileName, int *width, int *height, int *tamper);
QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Bmp(
    const char *fileName, int *width, int *height, int *tamper);

/*
 * Sealing. With a key set, every still the library writes is sealed: signed
 * with Ed25519 over its exact bytes, so that any later change of a byte, and
 * any still forged without the key, is caught. A JPEG still carries its seal
 * in an APP15 segment; a BMP still NAME gets a file NAME.seal beside it. The
 * seal changes nothing of what the extraction functions or an ordinary
 * decoder read. While a signer is set (QuarnSetSigner), its manifest seals
 * the stills instead.
 *
 * QuarnSetSealKey takes the 32-byte Ed25519 seed of the signing key; the
 * library keeps the key in locked memory and wipes it when it is replaced
 * and when the library is unloaded. A null seed turns sealing off. Returns
 * 1, or 0 for a seed of another length or when no locked memory can be had;
 * sealing is then off.
 *
 * QuarnSetTrustedKeys replaces the public keys (32 bytes each, laid end to
 * end) whose seals the checks trust; null or 0 trusts none. Returns 1, or 0
 * for a negative count, more than 4096 keys or no memory; none is then
 * trusted. With keys set, the checks apply the trust policy (see
 * QuarnVerdict's passed).
 */
QUARN_API int QUARN_CALL QuarnSetSealKey(const unsigned char *seed,
                                        int length);
QUARN_API int QUARN_CALL QuarnSetTrustedKeys(const unsigned char *publicKeys,
                                            int count);

/*
 * Content Credentials. With a signer set, every JPEG still the library
 * writes carries a C2PA manifest instead of the seal above: APP11 segments
 * after the JFIF header, with a c2pa.created action and a SHA-256 hash of
 * every other byte of the still, signed by the signer's key with its
 * certificate chain inside, so that any Content Credentials verifier that
 * trusts the chain's root can check the still. A BMP still NAME.bmp gets the
 * manifest in a sidecar NAME.c2pa beside it, its hash over every byte of the
 * BMP. A BMP save removes any sidecar an earlier still left under either
 * name (NAME.c2pa, NAME.bmp.seal), so that a still never stands beside
 * another's; docs/c-interface.md says how a save cut short leaves them.
 *
 * QuarnSetSigner takes the chain (PEM certificates, the signer's first,
 * then its intermediates; a root at the end is left out of the stills) and
 * the signer's unencrypted private key (PEM; Ed25519, or ECDSA on P-256 or
 * P-384), both zero-terminated. The signer's certificate must be in the
 * profile that C2PA verifiers demand: X.509 v3, valid now, CA:FALSE, key
 * usage digitalSignature, an authority key identifier, and an extended key
 * usage of emailProtection, documentSigning or 1.3.6.1.4.1.62558.2.1
 * (`quarnmark keygen` makes such a chain). The library keeps the key in
 * locked memory and wipes it when it is replaced and when the library is
 * unloaded. Both null turn the manifests off. Returns 1, or 0 for a chain
 * or key that cannot be read, a key that is not the certificate's, a
 * certificate outside the profile or no locked memory; no signer is then
 * set.
 */
QUARN_API int QUARN_CALL QuarnSetSigner(const char *chainPem,
                                       const char *keyPem);

/*
 * QuarnSetTrustAnchors replaces the roots whose Content Credentials the
 * checks trust: PEM certificates, zero-terminated; null trusts none. With
 * anchors or trusted keys (QuarnSetTrustedKeys) set, the checks apply the
 * trust policy (see QuarnVerdict's passed). Returns 1, or 0 for text that holds no
 * certificate or one that cannot be read, more than 64 certificates or no
 * memory; none is then trusted.
 */
QUARN_API int QUARN_CALL QuarnSetTrustAnchors(const char *rootsPem);

/*
 * The detailed verdict on one still, for hosts that must know why a still is
 * or is not intact. Unlike the extractors it starts from nothing: no byte of
 * an earlier call shows through. It is an extraction too, so the bytes an
 * extractor returned change with it.
 *
 * Versioned: set size to sizeof(QuarnVerdict) before the call. A library
 * fills the fields it knows, up to that size, and stores in size how many
 * bytes it filled; later versions append fields and never move these.
 */
enum QuarnFormat {
  QUARN_FORMAT_UNKNOWN = 0,
  QUARN_FORMAT_JPEG = 1,
  QUARN_FORMAT_BMP = 2
};

enum QuarnVerdictKind {
  QUARN_VERDICT_INTACT = 0,           /* as the library wrote it */
  QUARN_VERDICT_ALTERED = 1,          /* one of the library's stills, changed */
  QUARN_VERDICT_NOT_WATERMARKED = 2,  /* no still of the library's */
  QUARN_VERDICT_UNVERIFIABLE = 3,     /* too little evidence either way */
  QUARN_VERDICT_ERROR = 4             /* the file or the library failed */
};

/* Each reason belongs to one verdict kind; its number and name are stable. */
enum QuarnReason {
  QUARN_REASON_INTACT = 0,            /* "intact" */
  QUARN_REASON_UNREADABLE = 1,        /* error: cannot be opened or read */
  QUARN_REASON_OUT_OF_MEMORY = 2,     /* error */
  QUARN_REASON_LIBRARY_UNUSABLE = 3,  /* error: the library has no logo */
  QUARN_REASON_UNKNOWN_FORMAT = 4,    /* not watermarked: neither JPEG nor BMP */
  QUARN_REASON_NO_SIGNATURE = 5,      /* not watermarked: BMP pattern missing */
  QUARN_REASON_NO_FRAME_HEADER = 6,   /* not watermarked: JPEG */
  QUARN_REASON_BROKEN_TRAILER = 7,    /* not watermarked: JPEG */
  QUARN_REASON_CODEC_FAILURE = 8,     /* altered: the codec cannot decode it */
  QUARN_REASON_CODEC_REPAIRED = 9,    /* altered: the codec met damaged data */
  QUARN_REASON_CHECKSUM_MISMATCH = 10,/* altered: BMP */
  QUARN_REASON_MIXED_VOTES = 11,      /* altered: carriers of a position disagree */
  QUARN_REASON_SEGMENT_ADDED = 12,    /* altered: JPEG metadata or data added */
  QUARN_REASON_REWRITTEN = 13,        /* altered: JPEG laid out otherwise */
  QUARN_REASON_FOREIGN_LOGO = 14,     /* altered: the logo is not the library's */
  QUARN_REASON_TOO_FEW_CARRIERS = 15, /* unverifiable: a position has < 3 votes */
  QUARN_REASON_NESTED_CALL = 16,      /* error: made from inside another call */
  QUARN_REASON_TOO_MANY_SCANS = 17,   /* altered: more scans than a still has */
  QUARN_REASON_TOO_MUCH_WORK = 18,    /* altered: more blocks than its size allows */
  QUARN_REASON_SEAL_MISMATCH = 19,    /* altered: the seal does not match */
  QUARN_REASON_HEADER_MISMATCH = 20,  /* altered: a BMP header that does not
                                         fit the file's length */
  QUARN_REASON_PADDING_REWRITTEN = 21,/* altered: a BMP still whose bytes
                                         differ from their marks only in
                                         the padding of its rows */
  /* Under the trust policy only. Unverifiable, not altered: no byte is shown
     to have changed (a still saved before sealing was on reads so too), but
     the watermark alone cannot see every edit, and nothing trusted vouches
     for the still. */
  QUARN_REASON_NOT_SEALED = 22,       /* unverifiable: no seal or manifest */
  QUARN_REASON_SEAL_UNTRUSTED = 23    /* unverifiable: sealed as it is, by a
                                         key or signer not trusted */
};

/* What the still's seal (QuarnSetSealKey) says. */
enum QuarnSealState {
  QUARN_SEAL_ABSENT = 0,          /* the still carries no seal */
  QUARN_SEAL_VALID = 1,           /* a trusted key signed the still as it is */
  QUARN_SEAL_UNTRUSTED = 2,       /* signed as it is, by a key not trusted */
  QUARN_SEAL_MALFORMED = 3,       /* invalid: no whole record where it belongs */
  QUARN_SEAL_DIGEST_MISMATCH = 4, /* invalid: the still changed after sealing,
                                     or the seal belongs to another still */
  QUARN_SEAL_BAD_SIGNATURE = 5    /* invalid: the record's signature fails */
};

/* What the still's Content Credentials manifest (QuarnSetSigner) says. */
enum QuarnManifestState {
  QUARN_MANIFEST_ABSENT = 0,    /* the still carries no manifest store */
  QUARN_MANIFEST_TRUSTED = 1,   /* valid, its signer's chain reaches an anchor */
  QUARN_MANIFEST_UNTRUSTED = 2, /* valid, but no anchor is set or reached */
  QUARN_MANIFEST_INVALID = 3    /* a failure code: structure, hash, signature
                                   or the signer's certificate */
};

/* A logo byte of QuarnVerdict: a position no vote decided. */
#define QUARN_LOGO_UNKNOWN 2

typedef struct QuarnVerdict {
  int size;             /* in: sizeof(QuarnVerdict); out: bytes filled */
  int format;           /* enum QuarnFormat, told by the content */
  int verdict;          /* enum QuarnVerdictKind */
  int reason;           /* enum QuarnReason */
  char reasonName[24];  /* the reason's stable name, e.g. "segment-added" */
  char reasonText[104]; /* e.g. "segment added: APP1", "too few carriers: 812" */
  int tamper;           /* the tamper flag this format's extractor reports */
  int logoMatches;      /* 1 when every position is decided and equals the
                           library's logo */
  /* The logo the votes give, bottom row first: 0 or 1 by the majority of a
     position's votes, QUARN_LOGO_UNKNOWN where it had none or a tie. */
  unsigned char logo[1024];
  /* The evidence. */
  long long carriers;   /* JPEG: carriers counted; BMP: marked bytes read */
  int positionsVoted;   /* logo positions with at least one vote */
  int minVotes;         /* fewest votes of any of the 1024 positions */
  int medianVotes;
  int mismatchedPositions; /* positions whose votes disagree */
  int rotation;         /* JPEG: the trailer's rotation offset; else -1 */
  int quality;          /* JPEG: the quality 1..100 whose standard tables the
                           file's equal, 0 when none; BMP: 0 */
  /* The seal. A valid seal makes the still trusted, and intact only when the
     watermark agrees; an invalid one makes it altered, reason
     QUARN_REASON_SEAL_MISMATCH, whatever the votes say. */
  int seal;                  /* enum QuarnSealState */
  char sealFingerprint[36];  /* the signer's key: 32 hex digits of its
                                BLAKE2b-128 digest; "" when no record was read */
  long long sealSignedAt;    /* the signing time, UTC seconds; 0 when none */
  /* The Content Credentials manifest, judged as the seal is: an invalid one
     makes the still altered, QUARN_REASON_SEAL_MISMATCH with the failing
     code in reasonText. For a BMP still NAME.bmp it is read from NAME.c2pa. */
  int manifest;              /* enum QuarnManifestState */
  /* The standard's status codes in the order found, separated by spaces,
     e.g. "claimSignature.validated assertion.dataHash.match
     signingCredential.untrusted"; "" when the still carries no manifest.
     Room for 12 codes of up to 47 characters. */
  char manifestCodes[576];
  char manifestSigner[64];   /* the signer certificate's common name, else its
                                organisation; "" when none could be read */
  /* The trust policy applied: 1 when the still passes. Without trust anchors
     or trusted keys, every intact still passes. With them, an intact still
     passes only with a trusted manifest or a valid seal; one without either
     reads QUARN_REASON_NOT_SEALED, one sealed or signed by another
     QUARN_REASON_SEAL_UNTRUSTED, never intact. */
  int passed;
} QuarnVerdict;

/*
 * Checks the still at fileName and fills *out. Returns 1 when *out was
 * filled (whatever the verdict), 0 when out is null or out->size is smaller
 * than this first version of the structure.
 */
QUARN_API int QUARN_CALL QuarnVerifyStill(const char *fileName,
                                          QuarnVerdict *out);

/*
 * Where a still was altered: a grid of cells of 8 x 8 pixels, top row of the
 * picture first. In each cell, the marked bytes (BMP) or carriers (JPEG, a
 * chroma block counting in every cell its pixels cover) whose written bit
 * is known, and how many of them no longer carry it. An intact still has no
 * mismatch anywhere; an edit gives the bytes or carriers it rewrites random
 * low bits, and a JPEG block an edit emptied of carriers counts one
 * mismatch. In a JPEG still saved again as a whole, whose re-save flipped
 * carriers all over, only the cells of MCUs that a likelihood-ratio test
 * holds to be edited keep their mismatches; the rest count none. A cell is
 * altered when it has a mismatch; touching altered cells (sides or
 * corners) make one rectangle, in pixels, cut to the picture, scored by
 * the share of mismatches among their checked bits (about one half where a
 * region was painted over).
 */
typedef struct QuarnTamperCell {
  int checked;
  int mismatched;
} QuarnTamperCell;

typedef struct QuarnTamperRect {
  int x;
  int y;
  int width;
  int height;
  int cells;    /* altered cells in it */
  int unused;   /* 0; keeps score on 8 bytes */
  double score; /* 0..1 */
} QuarnTamperRect;

/*
 * Versioned as QuarnVerdict is: set size to sizeof(QuarnTamperMap). A
 * caller built against the first version, which ends at rects, gets that
 * part. The caller lends the room: cells for cellCapacity cells (filled
 * when the grid fits, columns x rows), rects for rectCapacity rectangles
 * (the first ones, rows from the top, left to right); either may be null
 * with capacity 0. A map needs memory of its own, up to 256 MiB, beside
 * the check's; a still whose map would need more, or for which memory ran
 * out, is not mapped (mapped 0), and its verdict is given all the same.
 */
typedef struct QuarnTamperMap {
  int size;           /* in: sizeof(QuarnTamperMap); out: bytes filled */
  int mapped;         /* out: 1 when the still was mapped: its votes were
                         counted in full */
  int width;          /* out: the picture in pixels */
  int height;
  int columns;        /* out: cells, ceil(width / 8) x ceil(height / 8) */
  int rows;
  int alteredCells;   /* out */
  int rectCount;      /* out: all rectangles, also those beyond rectCapacity */
  int cellsFilled;    /* out: 1 when cells received the grid */
  int cellCapacity;   /* in */
  int rectCapacity;   /* in */
  int unused;         /* 0 */
  QuarnTamperCell *cells; /* in */
  QuarnTamperRect *rects; /* in */
  /* What the map found about the still as a whole (JPEG; 0 for BMP and
     when not mapped). */
  int savedAgain;     /* out: 1 when the still was saved again as a whole:
                         its re-save flipped carriers all over, and only
                         the cells of MCUs held to be edited keep their
                         mismatches */
  int cannotLocalise; /* out: 1 when, saved again, the re-save flipped so
                         many carriers that an edit cannot be told from it:
                         cells are marked only where an edit is sure, and
                         an edit may stand unmarked anywhere */
} QuarnTamperMap;

/*
 * QuarnVerifyStill, and from the same check the still's tamper map. Returns
 * 1 when both were filled, 0 when either is null, a size is smaller than
 * its structure's first version, or a capacity is negative or positive with
 * a null array.
 */
QUARN_API int QUARN_CALL QuarnMapStill(const char *fileName,
                                       QuarnVerdict *verdict,
                                       QuarnTamperMap *map);

/*
 * The first codec warning of each JPEG read is shown as a notice with the
 * caption "JPEG Error", and a library that could not start says why in a
 * notice captioned "QuarnWatermark" at its first call. By default a notice
 * goes to standard error as one line "JPEG Error: <text>" on POSIX systems,
 * and to a modal message box on Windows, which waits for a person: a
 * service or another unattended host takes the notices instead. The handler
 * runs on the thread of the call that shows the notice, before that call
 * returns; a call into the library from inside it fails at once. It has the
 * exports' calling convention (__stdcall in the 32-bit DLL). A null handler
 * restores the default.
 */
typedef void(QUARN_CALLBACK *QuarnNoticeHandler)(const char *caption, const char *text,
                                                 void *context);
QUARN_API void QUARN_CALL QuarnSetNoticeHandler(QuarnNoticeHandler handler,
                                                void *context);

/*
 * Threads. The library starts none of its own unless the host asks: with
 * n = 1 (the default) every call runs on the caller's thread alone. With n
 * threads (0: one per processor core), a JPEG save of a frame of about 2
 * megapixels or more shares its work among up to n threads, the caller's
 * included, and writes the same file byte for byte. A call still returns
 * only when all its work is done, and calls still take turns. The threads
 * are started by the first save that needs them and ended when the library
 * unloads or the count is set to 1 again; the Windows DLL starts them for each
 * save and ends them before the save returns. Returns 1, or 0 for a
 * negative n.
 */
QUARN_API int QUARN_CALL QuarnSetThreads(int n);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_WATERMARK_H */
