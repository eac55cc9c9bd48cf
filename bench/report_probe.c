/* The library's part of zarncertreport, and nothing else: read the file,
 * parse every certificate with PEM_read_bio_X509 from one memory BIO, and for
 * each make the calls a record needs (dates compared, formatted and counted
 * in days; both names printed; serial; SHA-256; extension flags), print one
 * line and free the certificate. */
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void name(BIO* out, const X509_NAME* n) {
  X509_NAME_print_ex(out, n, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) return 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  time_t now = time(NULL);
  time_t window = now + 30 * 86400 - 1;
  ASN1_TIME* from = ASN1_TIME_set(NULL, now);
  BIO* bio = BIO_new_mem_buf(text, (int)size);
  BIO* line = BIO_new(BIO_s_mem());
  X509* x;
  int all_valid = 1;
  while ((x = PEM_read_bio_X509(bio, NULL, NULL, NULL)) != NULL) {
    const ASN1_TIME* nb = X509_get0_notBefore(x);
    const ASN1_TIME* na = X509_get0_notAfter(x);
    int valid = X509_cmp_time(nb, &now) == -1 && X509_cmp_time(na, &now) == 1 &&
                X509_cmp_time(na, &window) == 1;
    all_valid = all_valid && valid;
    struct tm tb, ta;
    int days = 0, secs = 0;
    ASN1_TIME_to_tm(nb, &tb);
    ASN1_TIME_to_tm(na, &ta);
    ASN1_TIME_diff(&days, &secs, from, na);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    X509_digest(x, EVP_sha256(), md, &md_len);
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), NULL);
    char* serial = BN_bn2hex(bn);
    uint32_t flags = X509_get_extension_flags(x);
    BIO_reset(line);
    BIO_printf(line, "%s %d %04d-%02d-%02dT%02d:%02d:%02dZ %s %x ", valid ? "valid" : "problem",
               days - (secs < 0), ta.tm_year + 1900, ta.tm_mon + 1, ta.tm_mday, ta.tm_hour,
               ta.tm_min, ta.tm_sec, serial, (unsigned)flags);
    name(line, X509_get_subject_name(x));
    BIO_puts(line, " ");
    name(line, X509_get_issuer_name(x));
    BIO_puts(line, "\n");
    char* data;
    long n = BIO_get_mem_data(line, &data);
    fwrite(data, 1, (size_t)n, stdout);
    OPENSSL_free(serial);
    BN_free(bn);
    X509_free(x);
  }
  BIO_free(line);
  BIO_free(bio);
  ASN1_TIME_free(from);
  free(text);
  return all_valid ? 0 : 1;
}
