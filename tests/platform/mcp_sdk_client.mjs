// The MCP SDK's own client against the local server, timed from inside node so that starting
// this script is not counted. Arguments: the SDK's node_modules folder, the server's node and
// script, a key file, the mode and a count. Prints the seconds the timed part took.
//   calls N     one session, N sequential calls of get_mep_reference after one untimed call
//   connect N   N sessions opened (process start and handshake) one after the other; closing untimed
import { pathToFileURL } from 'node:url';

const [modules, node, script, keyFile, mode, count] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(`${modules}/@modelcontextprotocol/sdk/dist/esm/client/${file}`));
const { Client } = await sdk('index.js');
const { StdioClientTransport } = await sdk('stdio.js');

const open = async () => {
  const env = { PATH: '/usr/bin:/bin', WEZ_MCP_HTTP_KEY_FILE: keyFile };
  const client = new Client({ name: 'sdk-bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: node, args: [script], env }));
  return client;
};
const call = async (client) => {
  const result = await client.callTool({ name: 'get_mep_reference', arguments: {} });
  if (result.isError) throw new Error('get_mep_reference failed');
};

let seconds = 0;
if (mode === 'calls') {
  const client = await open();
  await call(client);
  const start = process.hrtime.bigint();
  for (let i = 0; i < Number(count); i += 1) await call(client);
  seconds = Number(process.hrtime.bigint() - start) / 1e9;
  await client.close();
} else {
  for (let i = 0; i < Number(count); i += 1) {
    const start = process.hrtime.bigint();
    const client = await open();
    seconds += Number(process.hrtime.bigint() - start) / 1e9;
    await client.close();
  }
}
process.stdout.write(`${seconds}\n`);
