/* The "dcm" file cipher library: C entry points.
 *
 * Encrypt_d and Decrypt_d take the input bytes, a pointer to their length (replaced by the output
 * length on return), the key bytes and the key length. They return a buffer allocated by the
 * library, to be released with Free_d exactly once after copying it. On failure they return NULL
 * and store a negative DCM_ERR_* code in *size; Dcm_ErrorText describes it.
 *
 * The cipher is AES-256-GCM with a key derived from the given key by HKDF-SHA256 and a fresh
 * random nonce per call; Decrypt_d refuses (DCM_ERR_AUTH) any input that was altered or cut.
 * The byte layout is described in docs/formats-cipher.md. All entry points are thread-safe. */
#ifndef HALVORN_UTIL_DCM_H
#define HALVORN_UTIL_DCM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DCM_ERR_ARGUMENT = -1,       /* a null pointer or a negative length */
  DCM_ERR_KEY = -2,            /* key shorter than DCM_MIN_KEY_SIZE bytes */
  DCM_ERR_TOO_LARGE = -3,      /* the output would not fit a 32-bit length */
  DCM_ERR_NOT_ENCIPHERED = -4, /* Decrypt_d: no dcm magic at the start */
  DCM_ERR_VERSION = -5,        /* Decrypt_d: a format version this library does not know */
  DCM_ERR_TRUNCATED = -6,      /* Decrypt_d: shorter than header and tag */
  DCM_ERR_AUTH = -7,           /* Decrypt_d: altered or cut data, or another key */
  DCM_ERR_CRYPTO = -8,         /* the cipher implementation failed */
  DCM_ERR_MEMORY = -9          /* out of memory */
};

#define DCM_MIN_KEY_SIZE 16
#define DCM_HEADER_SIZE 17 /* magic (4), version (1), nonce (12) */
#define DCM_TAG_SIZE 16

unsigned char* Encrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                         int32_t customKeySize);
/* Encrypt_d with a nonce derived from the key and the bytes (HMAC-SHA256) in place of a random
 * one: the same bytes under the same key always give the same output, for reproducible content
 * builds. Whoever holds two files so made can tell whether their plain bytes are equal; nothing
 * more is revealed. Decrypt_d reads the result like any other. */
unsigned char* Encrypt_d_stable(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                int32_t customKeySize);
unsigned char* Decrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                         int32_t customKeySize);
/* Releases a buffer returned by Encrypt_d or Decrypt_d; NULL is ignored. */
void Free_d(unsigned char* ptr, int32_t preSize, int32_t retSize);
/* A short English description of a DCM_ERR_* code. */
const char* Dcm_ErrorText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
