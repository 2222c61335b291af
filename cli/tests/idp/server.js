// A real OpenID Connect provider for the login tests: https on 127.0.0.1, a free port, the
// development login and consent pages, the device flow, and one public native client.
//
// Environment: IDP_CERT, IDP_KEY (PEM files), IDP_DEVICE_TTL (seconds, default 600).
// Prints "issuer <url>" on standard output once it accepts connections.
import { readFileSync } from 'node:fs';
import https from 'node:https';
import Provider from 'oidc-provider';

const server = https.createServer({
  cert: readFileSync(process.env.IDP_CERT),
  key: readFileSync(process.env.IDP_KEY),
});

server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const issuer = `https://127.0.0.1:${port}`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: 'tarn-cli',
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'urn:ietf:params:oauth:grant-type:device_code'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1/callback', 'http://[::1]/callback'],
    }],
    features: {
      devInteractions: { enabled: true },
      deviceFlow: { enabled: true },
      userinfo: { enabled: true },
    },
    pkce: { required: () => true },
    ttl: { DeviceCode: Number(process.env.IDP_DEVICE_TTL || 600) },
    cookies: { keys: ['tarn-cli-test-cookie-key'] },
    async findAccount(ctx, sub) {
      return { accountId: sub, async claims() { return { sub, email: `${sub}@example.test` }; } };
    },
  });
  provider.proxy = false;
  server.on('request', provider.callback());
  process.stdout.write(`issuer ${issuer}\n`);
});
